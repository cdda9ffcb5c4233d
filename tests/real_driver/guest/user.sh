# As users of the group dialout, on one chip whose board is unplugged in the
# middle of an upload and comes back. operador's console, in a terminal, holds
# the board while outro starts a second one; then operador loads a message,
# the board goes, one key ends the console; once the chip is back a new run
# loads it.
. /scenarios/lib.sh
give_ttys
start hold 7 operador /bin/pty_run /bin/mensagens
wait_for $OUT/hold.out "Programacao liberada" 30 line
printf x | su outro -c /bin/mensagens > $OUT/second.out 2> $OUT/second.err
echo $? > $OUT/second.status
printf x | su visita -c /bin/mensagens > $OUT/visitor.out 2> $OUT/visitor.err
echo $? > $OUT/visitor.status

keys 7 3
wait_for $OUT/hold.out "Numero da mensagem: " 10
keys 7 '4\r'
wait_for $OUT/hold.out "Nome do arquivo: " 10
# When the chip goes, as the guest sees it: its tty goes away.
(while [ -e /dev/ttyUSB0 ]; do usleep 10000; done; now_cs > /tmp/gone) &
keys 7 'fim.gsm\r'
if wait_for $OUT/hold.out "USB!!!" 30 && wait_for /tmp/gone "" 5; then
  note "failure_cs=$(($(now_cs) - $(cat /tmp/gone)))"
  usleep 500000
  [ -s $OUT/hold.status ] && note "ended_before_key=yes"
  keys 7 x
  pressed=$(now_cs)
  finish hold 7 10 && note "end_cs=$(($(now_cs) - pressed))"
fi

end=$(($(now_cs) + 2000))
while [ ! -e /dev/ttyUSB0 ] && [ "$(now_cs)" -lt $end ]; do usleep 20000; done
give_ttys
load_message again operador 4 /bin/mensagens

# As root, on one chip: keys 5, 4 and 8, each after the board's answer to the
# last; then a run that loads the list with key 1.
. /scenarios/lib.sh
start keys 7 root /bin/mensagens
wait_for $OUT/keys.out "Programacao liberada" 30 line
keys 7 5
wait_for $OUT/keys.out "firmware" 10 line
keys 7 4
wait_for $OUT/keys.out "Programacao travada" 10 line
keys 7 8
wait_for $OUT/keys.out "Todas as mensagens apagadas" 10 line
keys 7 '\033'
finish keys 7 10

start list 7 root /bin/mensagens
wait_for $OUT/list.out "Programacao liberada" 30 line
keys 7 1
wait_for $OUT/list.out "Gravacao encerrada" 120 line
keys 7 '\033'
finish list 7 10

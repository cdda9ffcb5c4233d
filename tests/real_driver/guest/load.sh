# Two chips loaded at once by mensagens load --all --json, no keys: BOARD-B is
# unplugged in the middle of the first load, which ends with status 1 and
# BOARD-A complete; once BOARD-B is back, a second load fills both.
. /scenarios/lib.sh
/bin/mensagens load --all --json < /dev/null > $OUT/first.out 2> $OUT/first.err
echo $? > $OUT/first.status

end=$(($(now_cs) + 2000))
while [ "$(ls /dev/ttyUSB* 2>/dev/null | wc -l)" -lt 2 ] && [ "$(now_cs)" -lt $end ]; do usleep 20000; done
/bin/mensagens load --all --json < /dev/null > $OUT/second.out 2> $OUT/second.err
echo $? > $OUT/second.status

# Two chips attached.
. /scenarios/lib.sh
printf x | /bin/mensagens > $OUT/two.out 2> $OUT/two.err
echo $? > $OUT/two.status

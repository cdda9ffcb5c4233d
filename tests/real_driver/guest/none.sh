# No chip attached.
. /scenarios/lib.sh
printf x | /bin/mensagens > $OUT/none.out 2> $OUT/none.err
echo $? > $OUT/none.status

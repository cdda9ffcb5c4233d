# Two chips attached, BOARD-A and BOARD-B: none chosen, then each chosen, by
# its serial number and by a link to its tty.
. /scenarios/lib.sh
printf x | /bin/mensagens > $OUT/two.out 2> $OUT/two.err
echo $? > $OUT/two.status
/bin/mensagens --list > $OUT/list.out 2> $OUT/list.err
echo $? > $OUT/list.status

load_message serial root 4 /bin/mensagens --serial BOARD-B
for tty in /sys/class/tty/ttyUSB*; do
  [ "$(cat $tty/device/../../serial)" = BOARD-A ] && board_a=${tty##*/}
done
mkdir -p /dev/serial/by-id
ln -s ../../$board_a /dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_BOARD-A-if00-port0
load_message device root 5 /bin/mensagens --device /dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_BOARD-A-if00-port0

printf x | /bin/mensagens --serial BOARD-C > $OUT/unknown.out 2> $OUT/unknown.err
echo $? > $OUT/unknown.status

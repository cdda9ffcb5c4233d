# Helpers for the scenarios. A console runs in the background with its keys
# fed through a fifo; every output is kept in /tmp/out and sent to the host on
# the second serial port at the end, each file in base64.
OUT=/tmp/out
mkdir -p $OUT
cd /msgs || exit 1
trap send_results EXIT
# A console that has ended must not end the scenario with it.
trap '' PIPE

# A line of facts for the host: name=value.
note() { echo "$1" >> $OUT/notes; }

# The uptime in centiseconds.
now_cs() { read -r up _ < /proc/uptime; echo $((${up%.*} * 100 + 1${up#*.} - 100)); }

# wait_for FILE TEXT SECONDS [line]: true once FILE holds TEXT (and, with
# "line", once what FILE holds ends with a newline: the line is whole).
wait_for() {
  end=$(($(now_cs) + $3 * 100))
  while :; do
    if grep -qF -- "$2" "$1" 2>/dev/null; then
      [ "$4" != line ] || [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] && return 0
    fi
    if [ "$(now_cs)" -ge $end ]; then
      echo "waited $3 s for '$2' in $1"
      note "timeout=$2"
      return 1
    fi
    usleep 20000
  done
}

# start NAME FD USER COMMAND...: runs COMMAND as USER; its keys come from fd FD.
start() {
  name=$1 fd=$2 user=$3
  shift 3
  mkfifo /tmp/$name.keys
  (
    if [ $user = root ]; then "$@"; else su $user -c "$*"; fi
    echo $? > $OUT/$name.status
  ) < /tmp/$name.keys > $OUT/$name.out 2> $OUT/$name.err &
  eval "exec $fd> /tmp/$name.keys"
}

# keys FD TEXT: types TEXT (with printf's escapes) on fd FD.
keys() { printf "$2" >&$1; }

# finish NAME FD SECONDS: ends the keys and waits for the console to end.
finish() {
  eval "exec $2>&-"
  end=$(($(now_cs) + $3 * 100))
  while [ ! -s $OUT/$1.status ]; do
    if [ "$(now_cs)" -ge $end ]; then
      echo "$1 still running after $3 s"
      note "hung=$1"
      return 1
    fi
    usleep 20000
  done
}

# load_message NAME USER NUMBER COMMAND...: a console run as USER that loads
# fim.gsm as message NUMBER with key 3, then ends with Esc.
load_message() {
  run=$1 as=$2 number=$3
  shift 3
  start $run 7 $as "$@"
  wait_for $OUT/$run.out "Programacao liberada" 30 line
  keys 7 3
  wait_for $OUT/$run.out "Numero da mensagem: " 10
  keys 7 "$number\\n"
  wait_for $OUT/$run.out "Nome do arquivo: " 10
  keys 7 'fim.gsm\n'
  wait_for $OUT/$run.out "Gravacao encerrada" 60 line
  keys 7 '\033'
  finish $run 7 10
}

# The owner's group of the FTDI ttys, as a udev rule gives them.
give_ttys() {
  for tty in /dev/ttyUSB*; do
    [ -e "$tty" ] && chgrp dialout "$tty" && chmod 660 "$tty"
  done
}

# Sent whatever happened: the host judges.
send_results() {
  for file in $OUT/*; do
    echo "@@file ${file##*/}"
    base64 "$file"
    echo "@@end"
  done > /dev/ttyS1
}

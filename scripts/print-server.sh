#!/usr/bin/env bash
# A private print server for tests: a CUPS scheduler on loopback with virtual IPP printers behind a queue
# named Office (colour, one-sided), one named Twosided (black-and-white, two-sided) and one named Wide
# (A3 and B5 besides Office's sizes, two trays: tray-1 and tray-2). It never touches
# the machine's own CUPS (/etc/cups, port 631).
#
#   scripts/print-server.sh start ROOT    starts it, writes ROOT/env (source it) and prints the same lines
#   scripts/print-server.sh stop ROOT     stops everything it started, by PID
#   scripts/print-server.sh restart ROOT [clean]
#                                         kills the scheduler at once (it forgets the jobs and queues it
#                                         has not written down yet) and starts it again on the same port and
#                                         folders; "clean" stops it the orderly way first, so that it writes
#                                         everything down
#   scripts/print-server.sh fill ROOT QUEUE COUNT
#                                         submits COUNT jobs to QUEUE as another user ("someone-else")
# TARNWICK_TEST_MAX_JOBS sets how many jobs it holds at once (CUPS's MaxJobs, 500 unless set);
# TARNWICK_TEST_JOB_HISTORY=No makes it forget every job as soon as it has ended (PreserveJobHistory).
set -euo pipefail

command=${1:-}
root=${2:-}
[ -n "$command" ] && [ -n "$root" ] || { echo "usage: $0 start|stop|restart ROOT, or fill ROOT QUEUE COUNT" >&2; exit 2; }

# A port below the kernel's range for outgoing connections: a port from that range can be taken by any
# client's connection (the suite makes thousands) while its daemon restarts, and then cannot be listened on
# again for a minute.
free_port() {
  python3 - <<'PY'
import random, socket
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    lowest_outgoing = int(f.read().split()[0])
for _ in range(500):
    port = random.randrange(10000, max(lowest_outgoing, 10001))
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
else:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])
PY
}

stop_all() {
  # Servers that test cases started under this one's folder (tests/support/test_print_server.cpp) go too,
  # also those of a case that was killed before it could stop its own.
  if [ -d "$root/own" ]; then
    for nested in "$root"/own/*/; do
      [ -d "$nested/run" ] && bash "$0" stop "$nested"
    done
  fi
  [ -d "$root/run" ] || return 0
  # The scheduler's filters and backends (a queue whose printer is away retries for ever) outlive it unless
  # they are ended too; they are its children until it goes.
  local backends=""
  [ -f "$root/run/cupsd.pid" ] && backends=$(pgrep -P "$(cat "$root/run/cupsd.pid")" || true)
  for pidfile in "$root"/run/*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $backends; do kill -KILL "$pid" 2>/dev/null || true; done
  for pidfile in "$root"/run/*.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  done
}

wait_for() { # seconds, command...
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# lpadmin, tried again for a few seconds: a scheduler that is busy writing a queue's files may refuse a
# connection for a moment. A queue that cannot be made ends the start, with everything stopped.
admin() {
  local tries=0
  until lpadmin "$@" 2>>"$root/log/lpadmin.log"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
      echo "lpadmin $* failed:" >&2; cat "$root/log/lpadmin.log" >&2
      stop_all; exit 1
    fi
    sleep 0.25
  done
}

# Office, made from what its virtual printer says of itself. The scheduler writes the queue's PPD a moment
# after lpadmin returns (the queues made after it copy that file); on a loaded machine it has been seen not
# to come at all, so the queue is made again before the start gives up.
make_office_queue() {
  local port=$1
  for _ in 1 2 3; do
    admin -p Office -E -v "ipp://127.0.0.1:$port/ipp/print" -m everywhere
    admin -p Office -o PageSize=A4
    wait_for 20 test -s "$root/etc/ppd/Office.ppd" && return 0
    echo "no PPD written for Office yet; making the queue again" >>"$root/log/lpadmin.log"
  done
  echo "no PPD written for Office" >&2
  cat "$root/log/lpadmin.log" "$root/log/error_log" >&2 2>/dev/null || true
  stop_all; exit 1
}

# lpstat -r exits 0 whether or not the scheduler runs; only its words tell.
# A port found free may be taken by another server starting at the same moment; its daemon then answers
# in place of ours, which could not listen. So a daemon counts as started only once it is the one listening.
# Waits up to the seconds given; gives 75 at once when another program listens there or the daemon ended.
listening() { # seconds pidfile port
  local pid
  pid=$(cat "$2")
  for _ in $(seq $(($1 * 10))); do
    local listener
    # A socket made while ss read which process holds which shows no owner: that is nobody yet.
    listener=$(ss -Hltnp "sport = :$3" 2>/dev/null | grep "^LISTEN.*users:" || true)
    case "$listener" in
      *"pid=$pid,"*) return 0 ;;
      ?*) return 75 ;; # someone else's
    esac
    # An ended daemon stays a zombie until this shell collects it.
    [ "$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" = Z ] && return 75
    [ -d "/proc/$pid" ] || return 75
    sleep 0.1
  done
  return 1
}

# The start ends so that it is made again on other ports.
port_taken() {
  echo "$1 lost its port to another program; starting again on other ports" >&2
  stop_all; exit 75
}

port_free() { ! ss -Hltn "sport = :$1" 2>/dev/null | grep "^LISTEN" >/dev/null; }

scheduler_running() { LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

printer_listening() { # pidfile port
  local listens=0
  listening 20 "$1" "$2" || listens=$?
  [ "$listens" -eq 75 ] && port_taken "$(basename "$1" .pid)"
  [ "$listens" -eq 0 ] || { echo "$(basename "$1" .pid) does not listen on port $2" >&2; stop_all; exit 1; }
}

# 0 once the scheduler answers; 75 when it could not have its port; 1 when it did not start.
launch_scheduler() {
  cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" >>"$root/log/cupsd.log" 2>&1 &
  echo $! > "$root/run/cupsd.pid"
  local listens=0
  listening 20 "$root/run/cupsd.pid" "${CUPS_SERVER##*:}" || listens=$?
  [ "$listens" -eq 0 ] || return "$listens"
  wait_for 20 scheduler_running || return 1
}

scheduler_failed() {
  echo "cupsd did not start; see $root/log/error_log" >&2
  cat "$root/log/error_log" "$root/log/cupsd.log" >&2 2>/dev/null || true
  stop_all; exit 1
}

start_scheduler() {
  local started=0
  launch_scheduler || started=$?
  [ "$started" -eq 75 ] && port_taken cupsd
  [ "$started" -eq 0 ] || scheduler_failed
}

# The server's port is written in its environment, so a restart must have that port again: it waits for
# the old scheduler to let go of it and tries a few times before it gives up.
restart() {
  root=$(cd "$root" && pwd)
  # shellcheck disable=SC1091
  source "$root/env"
  local pid port=${CUPS_SERVER##*:} backends
  pid=$(cat "$root/run/cupsd.pid")
  # Its backends go with it, as when a service manager stops it; left, they would retry for ever.
  backends=$(pgrep -P "$pid" || true)
  kill "-${1:-KILL}" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  for backend in $backends; do kill -KILL "$backend" 2>/dev/null || true; done
  wait_for 10 port_free "$port" || true
  local started=1
  for _ in 1 2 3 4 5; do
    started=0
    launch_scheduler || started=$?
    [ "$started" -eq 0 ] && return 0
    echo "cupsd could not start again on port $port (status $started); trying again" >&2
    ss -Hatnp "sport = :$port" >&2 2>/dev/null || true
    kill -KILL "$(cat "$root/run/cupsd.pid")" 2>/dev/null || true
    sleep 1
  done
  scheduler_failed
}

fill() {
  local queue=$1 count=$2
  root=$(cd "$root" && pwd)
  # shellcheck disable=SC1091
  source "$root/env"
  for _ in $(seq "$count"); do
    lp -U someone-else -d "$queue" -t "someone else's job" /etc/hostname >/dev/null
  done
}

# Wide: Office's description with A3 and B5 added, two trays in place of Office's, and a face-down output
# bin, so the print system keeps each job's page order (Office's face-up bin reverses it). The virtual printer
# reads the same description, so it takes what the queue offers.
start_wide_printer() {
  local port=$1 a3="841.889763779528 1190.551181102362" b5="498.897637795276 708.661417322835"
  awk -v a3="$a3" -v b5="$b5" '
    /^\*PageSize A4:/ { print "*PageSize A3: \"<</PageSize[" a3 "]>>setpagedevice\""
                        print "*PageSize B5: \"<</PageSize[" b5 "]>>setpagedevice\"" }
    /^\*PageRegion A4:/ { print "*PageRegion A3: \"<</PageSize[" a3 "]>>setpagedevice\""
                          print "*PageRegion B5: \"<</PageSize[" b5 "]>>setpagedevice\"" }
    /^\*ImageableArea A4:/ { split(a3, s, " "); split(b5, t, " ")
                             print "*ImageableArea A3: \"18 18 " s[1] - 18 " " s[2] - 18 "\""
                             print "*PaperDimension A3: \"" a3 "\""
                             print "*ImageableArea B5: \"18 18 " t[1] - 18 " " t[2] - 18 "\""
                             print "*PaperDimension B5: \"" b5 "\"" }
    /^\*DefaultInputSlot/ { print "*DefaultInputSlot: Tray1"; next }
    /^\*DefaultOutputOrder/ { print "*DefaultOutputOrder: Normal"; next }
    /^\*PageStackOrder/ { sub(/Reverse/, "Normal") }
    /^\*InputSlot / { if (!slots) { print "*InputSlot Tray1: \"<</MediaPosition 20>>setpagedevice\""
                                    print "*InputSlot Tray2: \"<</MediaPosition 21>>setpagedevice\""; slots = 1 }
                      next }
    { print }' "$root/etc/ppd/Office.ppd" > "$root/wide.ppd"
  chmod 644 "$root/wide.ppd"
  mkdir -p "$root/received-wide"
  chmod 777 "$root/received-wide"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/run/dbus.socket" \
    ippeveprinter -p "$port" -d "$root/received-wide" -k -c /bin/true -r off -n localhost -P "$root/wide.ppd" \
      -F application/pdf "Tarnwick Wide Printer" >"$root/log/ippeveprinter-wide.log" 2>&1 &
  echo $! > "$root/run/ippeveprinter-wide.pid"
  printer_listening "$root/run/ippeveprinter-wide.pid" "$port"
  if ! wait_for 20 ipptool -q "ipp://localhost:$port/ipp/print" get-printer-attributes.test; then
    echo "the wide ippeveprinter did not start" >&2
    cat "$root/log/ippeveprinter-wide.log" >&2 || true
    stop_all; exit 1
  fi
  admin -p Wide -E -v "ipp://127.0.0.1:$port/ipp/print" -P "$root/wide.ppd"
  admin -p Wide -o PageSize=A4
}

start() {
  root=$(mkdir -p "$root" && cd "$root" && pwd)
  mkdir -p "$root"/{etc,spool/tmp,cache,state,log,run,received}
  # cupsd runs its helpers as lp: the folders it writes must be reachable by that user.
  chmod 755 "$root" "$root"/{etc,cache,state,log,run}
  chmod 1777 "$root"/spool "$root"/spool/tmp
  chmod 777 "$root"/received
  local cups_port printer_port duplex_port nowhere_port broken_port wide_port
  cups_port=$(free_port)
  printer_port=$(free_port)
  duplex_port=$(free_port)
  nowhere_port=$(free_port)
  broken_port=$(free_port)
  wide_port=$(free_port)
  : > "$root/run/printcap"

  cat > "$root/etc/cups-files.conf" <<CONF
ServerRoot $root/etc
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/run/printcap
User lp
Group lp
SystemGroup root
CONF
  cat > "$root/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$cups_port
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory ${TARNWICK_TEST_JOB_HISTORY:-Yes}
PreserveJobFiles Yes
MaxJobs ${TARNWICK_TEST_MAX_JOBS:-500}
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
# Locked takes jobs only from a user who logs in.
<Location /printers/Locked>
  AuthType Basic
  Require valid-user
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cat > "$root/etc/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$root/run/dbus.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF

  dbus-daemon --config-file="$root/etc/dbus.conf" --nofork --nopidfile >"$root/log/dbus.log" 2>&1 &
  echo $! > "$root/run/dbus.pid"
  wait_for 10 test -S "$root/run/dbus.socket" || { echo "dbus-daemon did not start" >&2; stop_all; exit 1; }

  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/run/dbus.socket" \
    ippeveprinter -p "$printer_port" -d "$root/received" -k -c /bin/true -r off -n localhost \
      -f application/pdf,image/pwg-raster,image/jpeg -F application/pdf -s 10,10 -m "Virtual PDF" \
      "Tarnwick Test Printer" >"$root/log/ippeveprinter.log" 2>&1 &
  echo $! > "$root/run/ippeveprinter.pid"
  # -2 makes it two-sided; a single speed makes it black-and-white only.
  mkdir -p "$root/received-duplex"
  chmod 777 "$root/received-duplex"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/run/dbus.socket" \
    ippeveprinter -p "$duplex_port" -d "$root/received-duplex" -k -c /bin/true -r off -n localhost -2 \
      -f application/pdf,image/pwg-raster,image/jpeg -F application/pdf -s 10 -m "Virtual Duplex PDF" \
      "Tarnwick Duplex Printer" >"$root/log/ippeveprinter-duplex.log" 2>&1 &
  echo $! > "$root/run/ippeveprinter-duplex.pid"
  # A printer that fails every job it takes.
  mkdir -p "$root/received-broken"
  chmod 777 "$root/received-broken"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/run/dbus.socket" \
    ippeveprinter -p "$broken_port" -d "$root/received-broken" -c /bin/false -r off -n localhost \
      -f application/pdf,image/pwg-raster,image/jpeg -F application/pdf -s 10,10 -m "Virtual Broken PDF" \
      "Tarnwick Broken Printer" >"$root/log/ippeveprinter-broken.log" 2>&1 &
  echo $! > "$root/run/ippeveprinter-broken.pid"

  export CUPS_SERVER="127.0.0.1:$cups_port"
  start_scheduler
  printer_listening "$root/run/ippeveprinter.pid" "$printer_port"
  printer_listening "$root/run/ippeveprinter-duplex.pid" "$duplex_port"
  printer_listening "$root/run/ippeveprinter-broken.pid" "$broken_port"
  if ! wait_for 20 ipptool -q "ipp://localhost:$printer_port/ipp/print" get-printer-attributes.test; then
    echo "ippeveprinter did not start" >&2
    cat "$root/log/ippeveprinter.log" >&2 || true
    stop_all; exit 1
  fi
  if ! wait_for 20 ipptool -q "ipp://localhost:$duplex_port/ipp/print" get-printer-attributes.test; then
    echo "the two-sided ippeveprinter did not start" >&2
    cat "$root/log/ippeveprinter-duplex.log" >&2 || true
    stop_all; exit 1
  fi
  make_office_queue "$printer_port"
  # Queues with a character of their own, named to sort after Office, which stays the first printer:
  # Stalled prints to the same printer and is the one tests disable; Twosided is a second printer that
  # prints both sides in black and white only; Unplugged points where nothing listens, so its jobs wait
  # for a printer that never comes; Locked asks for a login before it takes a job. (lpadmin warns that PPD files are deprecated.)
  admin -p Stalled -E -v "ipp://127.0.0.1:$printer_port/ipp/print" -P "$root/etc/ppd/Office.ppd"
  admin -p Twosided -E -v "ipp://127.0.0.1:$duplex_port/ipp/print" -m everywhere
  admin -p Twosided -o PageSize=A4
  admin -p Unplugged -E -v "ipp://127.0.0.1:$nowhere_port/ipp/print" -P "$root/etc/ppd/Office.ppd"
  admin -p Locked -E -v "ipp://127.0.0.1:$printer_port/ipp/print" -P "$root/etc/ppd/Office.ppd"
  # Wrecked's printer fails every job, and the queue aborts such a job instead of stopping.
  admin -p Wrecked -E -v "ipp://127.0.0.1:$broken_port/ipp/print" -P "$root/etc/ppd/Office.ppd" \
    -o printer-error-policy=abort-job
  start_wide_printer "$wide_port"

  cat > "$root/env" <<ENV
export CUPS_SERVER=127.0.0.1:$cups_port
export TARNWICK_TEST_CUPS_ROOT=$root
export TARNWICK_TEST_PRINTER=Office
export TARNWICK_TEST_PRINTER_URI=ipp://127.0.0.1:$printer_port/ipp/print
export TARNWICK_TEST_DUPLEX_PRINTER=Twosided
export TARNWICK_TEST_WIDE_PRINTER=Wide
ENV
  cat "$root/env"
}

case "$command" in
  start)
    # Made again from the beginning, on other ports, when one was taken under it.
    for attempt in 1 2 3 4 5; do
      status=0
      ( start ) || status=$?
      [ "$status" -eq 75 ] || exit "$status"
      rm -rf "${root:?}"/{etc,spool,cache,state,run} "$root"/received*
    done
    exit 75 ;;
  stop) stop_all ;;
  restart) if [ "${3:-}" = clean ]; then restart TERM; else restart KILL; fi ;;
  fill) fill "${3:?queue}" "${4:?count}" ;;
  *) echo "usage: $0 start|stop|restart ROOT, or fill ROOT QUEUE COUNT" >&2; exit 2 ;;
esac

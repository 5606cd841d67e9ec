#!/usr/bin/env bash
# The README's "From installing to a driver's first login", the route without a display, walked against
# the installed packages: every step is a command of the guide, run as the guide shows it, and the walk
# ends with a driver's reply through taxi-gprs-terminal. scripts/package.sh --install runs it in CI right
# after installing the packages on a machine in the state of a fresh install.
#
#   scripts/first-login.sh --walk-on-a-throwaway-machine   as root; makes the demo dispatcher database
#                                  /var/lib/firebird/3.0/data/taxi.fdb (an earlier walk's is removed) and
#                                  rewrites /var/lib/taxi-gprs/SETSERVER.INI: never on a machine in use
#   scripts/first-login.sh --check-readme README.md        checks that the guide quotes every step
set -euo pipefail

# The guide's steps, word for word as README.md quotes them.
readonly MAKE_DEMO_DATABASE='taxi-gprs-demo-database'
# The service's own Firebird login, made by the server's administrator (SYSDBA, whose password Debian
# keeps in /etc/firebird/3.0/SYSDBA.password) with a random password; the settings step below takes it.
readonly SERVICE_LOGIN='. /etc/firebird/3.0/SYSDBA.password
SERVICE_PASSWORD=$(head -c 12 /dev/urandom | base64 | tr -dc A-Za-z0-9)
sed "s/CHANGE-ME/$SERVICE_PASSWORD/" /usr/share/taxi-gprs/db/service-user.sql |
  isql-fb -q -b -user "$ISC_USER" -password "$ISC_PASSWORD" localhost:/var/lib/firebird/3.0/data/taxi.fdb'
readonly EDIT_SETTINGS="iconv -f WINDOWS-1251 -t UTF-8 /var/lib/taxi-gprs/SETSERVER.INI |
  sed -e 's/^PORT_SERVER=.*/PORT_SERVER=30000\\r/' -e 's/^NAME_STOYANKA=.*/NAME_STOYANKA=СТОЯНКА\\r/' \\
      -e \"s/^LOGIN=.*/LOGIN=TAXI_GPRS\\r/\" -e \"s/^PASS=.*/PASS=\$SERVICE_PASSWORD\\r/\" |
  iconv -f UTF-8 -t WINDOWS-1251 > /tmp/SETSERVER.INI && cat /tmp/SETSERVER.INI > /var/lib/taxi-gprs/SETSERVER.INI"
readonly START_UNIT='systemctl start taxi-gprs'
readonly STOP_UNIT='systemctl stop taxi-gprs'
readonly WATCH_UNIT='journalctl -u taxi-gprs'
readonly START_BY_HAND='runuser -u taxi-gprs -- taxi-gprs --headless --start --workdir /var/lib/taxi-gprs --metrics 127.0.0.1:9464'
readonly ADD_RECORD="runuser -u taxi-gprs -- taxi-gprs records add --workdir /var/lib/taxi-gprs \\
  --callsign 11 --name 'Коваленко Петро Іванович' --password 1111 --port 30011"
readonly LIST_RECORDS='runuser -u taxi-gprs -- taxi-gprs records list --workdir /var/lib/taxi-gprs'
readonly TERMINAL="taxi-gprs-terminal --main-port 30000 --port 30011 --password 1111 '@PZ7@'"
readonly STEPS=("$MAKE_DEMO_DATABASE" "$SERVICE_LOGIN" "$EDIT_SETTINGS" "$START_UNIT" "$STOP_UNIT" "$WATCH_UNIT"
                "$START_BY_HAND" "$ADD_RECORD" "$LIST_RECORDS" "$TERMINAL")

fail() {
  echo "first-login: $*" >&2
  exit 1
}

if [ "${1:-}" = --check-readme ]; then
  # A step of several lines may stand indented in a list of the README.
  unindented() { sed 's/^[[:space:]]*//'; }
  readme=$(unindented <"${2:?the README to check}")
  for step in "${STEPS[@]}"; do
    [[ $readme == *"$(unindented <<<"$step")"* ]] || fail "${2} does not quote this step of the guide:
$step"
  done
  echo "first-login: ${2} quotes every step of the walk"
  exit 0
fi
[ "${1:-}" = --walk-on-a-throwaway-machine ] || fail "usage: $0 --walk-on-a-throwaway-machine | --check-readme FILE"
[ "$(id -u)" -eq 0 ] || fail "the guide's steps are an administrator's: run as root"

step() {
  echo "+ $1"
  eval "$1"
}

# The journal where systemd runs, else the output of the unit's command started by hand.
log=$(mktemp)
service_pid=""
started=""
systemd=false
[ -d /run/systemd/system ] && systemd=true
monitoring() {
  if $systemd; then $WATCH_UNIT --no-pager -o cat --since "@$started"; else cat "$log"; fi
}
start_service() {
  if $systemd; then
    started=$(date +%s)
    step "$START_UNIT"
  else
    echo "+ $START_BY_HAND"
    $START_BY_HAND >"$log" 2>&1 &
    service_pid=$!
  fi
}
stop_service() {
  if $systemd; then
    step "$STOP_UNIT"
  elif [ -n "$service_pid" ]; then
    # SIGTERM to the service itself, as systemctl stop sends it; runuser passes its status on.
    local program
    program=$(pgrep -P "$service_pid")
    echo "+ kill -TERM $program"
    kill -TERM "$program"
    local status=0
    wait "$service_pid" || status=$?
    service_pid=""
    [ "$status" -eq 0 ] || fail "the service ended with status $status after SIGTERM, not 0"
  fi
}
wait_for_line() {
  for _ in $(seq 1 60); do
    monitoring | grep -qF "$1" && return 0
    if ! $systemd && [ -n "$service_pid" ] && ! kill -0 "$service_pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  monitoring | tail -20 >&2
  fail "the service's log never showed: $1"
}
cleanup() {
  if [ -n "$service_pid" ]; then stop_service || true; fi
  if $systemd; then $STOP_UNIT || true; fi
  rm -f "$log" /tmp/SETSERVER.INI
}
trap cleanup EXIT

echo "== what the package left: TAXI_GPRS.FDB made at install, no record in it yet"
[ "$(stat -c %U /var/lib/taxi-gprs/TAXI_GPRS.FDB 2>/dev/null)" = taxi-gprs ] ||
  fail "the package made no TAXI_GPRS.FDB of the user taxi-gprs in /var/lib/taxi-gprs (reinstall it on a fresh machine)"
[ "$($LIST_RECORDS | wc -l)" -eq 1 ] || fail "TAXI_GPRS.FDB holds records already: not the state of a fresh install"
for port in 30000 30011 9464; do
  [ -z "$(ss -Hltn "sport = :$port")" ] || fail "port $port is taken on this machine; the guide's ports must be free"
done
rm -f /var/lib/firebird/3.0/data/taxi.fdb # an earlier walk's

echo "== 1. a dispatcher database to try it out with"
step "$MAKE_DEMO_DATABASE"

echo "== 2. the service's own login on the dispatcher database"
step "$SERVICE_LOGIN"

echo "== 3. SETSERVER.INI: the main port, the stands' status of the demo city, the service's login"
step "$EDIT_SETTINGS"

echo "== 4. the first start opens the main port"
start_service
wait_for_line "ДО СПИСКА ДОДАНИЙ ПОРТ > 30000"

echo "== 5. the driver's connection record, with the service stopped"
stop_service
step "$ADD_RECORD"
step "$LIST_RECORDS"
start_service
wait_for_line "ДО СПИСКА ДОДАНИЙ ПОРТ > 30000"

echo "== 6. his terminal logs in and is answered"
replies=$(eval "$TERMINAL") || fail "taxi-gprs-terminal ended with status $?: $replies"
echo "+ $TERMINAL"
echo "$replies"
grep -q '^<< ' <<<"$replies" || fail "the driver got no reply"
wait_for_line "Запит на вхід водія № 11"
wait_for_line "кіл. підк. = 1"
echo "first-login: the guide's route ends with driver 11 online and answered"

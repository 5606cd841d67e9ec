#!/usr/bin/env bash
# Builds the Debian packages (Release, no tests) into build-package/ and checks what they hold and what
# they depend on. With --install (CI's machine only: it starts /var/lib/taxi-gprs over) it also installs them
# with apt, as an administrator would, checks that the installed program answers and that the unit's command
# line is the one documented, runs that command under the file system the unit leaves it, and walks the
# README's route to a driver's first login (scripts/first-login.sh). The unit's hardening is rated too.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${PACKAGE_BUILD_DIR:-build-package}

BUILD_TYPE=Release BUILD_DIR=$build_dir scripts/build.sh -DTAXI_GPRS_BUILD_TESTS=OFF >/dev/null
(cd "$build_dir" && rm -f ./*.deb && cpack -G DEB >/dev/null)
service_deb=$(ls "$build_dir"/taxi-gprs_*.deb)
terminal_deb=$(ls "$build_dir"/taxi-gprs-terminal_*.deb)
echo "package: built $(basename "$service_deb") and $(basename "$terminal_deb")"

fail() { echo "package: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$service_deb")
for file in ./usr/bin/taxi-gprs ./usr/lib/systemd/system/taxi-gprs.service \
            ./usr/share/doc/taxi-gprs/examples/SETSERVER.INI ./usr/share/doc/taxi-gprs/README.md \
            ./usr/share/taxi-gprs/db/dispatcher.sql ./usr/share/taxi-gprs/db/demo-data.sql \
            ./usr/share/taxi-gprs/db/service-user.sql ./usr/sbin/taxi-gprs-demo-database; do
  grep -q " $file\$" <<<"$contents" || fail "taxi-gprs lacks $file"
done
dpkg-deb -c "$terminal_deb" | grep -q ' ./usr/bin/taxi-gprs-terminal$' || fail "taxi-gprs-terminal lacks its program"

depends=$(dpkg-deb -f "$service_deb" Depends)
for dependency in libqt6widgets6 libqt6network6 libfbclient2 libprometheus-cpp-pull1.0 firebird3.0-server-core adduser; do
  grep -q "$dependency" <<<"$depends" || fail "taxi-gprs does not depend on $dependency: $depends"
done
dpkg-deb -f "$terminal_deb" Depends | grep -q libqt6network6 || fail "taxi-gprs-terminal does not depend on Qt's network library"
dpkg-deb --ctrl-tarfile "$service_deb" | tar -t | grep -q '^./postinst$' || fail "taxi-gprs has no postinst"
echo "package: contents and dependencies as expected"

# The unit's hardening as systemd rates it: 3.0 at most (a unit with none rates 9.0, "UNSAFE").
unit=packaging/taxi-gprs.service
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: //p')
systemd-analyze security --offline=true --threshold=30 "$unit" >/dev/null 2>&1 ||
  fail "the unit's exposure is $exposure, more than 3.0"
echo "package: the unit's exposure: $exposure"
scripts/first-login.sh --check-readme README.md
echo "package: taxi-gprs depends on: $depends"

if [ "${1:-}" = --install ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # The state of a fresh install: the package makes the settings file and TAXI_GPRS.FDB only where there
  # are none.
  if [ -d /run/systemd/system ]; then $SUDO systemctl stop taxi-gprs 2>/dev/null || true; fi
  $SUDO rm -f /var/lib/taxi-gprs/SETSERVER.INI /var/lib/taxi-gprs/TAXI_GPRS.FDB
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "./$service_deb" "./$terminal_deb" >/dev/null
  /usr/bin/taxi-gprs --version
  getent passwd taxi-gprs >/dev/null || fail "the taxi-gprs user was not made"
  [ -f /var/lib/taxi-gprs/SETSERVER.INI ] || fail "no settings file in /var/lib/taxi-gprs"
  [ "$(stat -c %U /var/lib/taxi-gprs/TAXI_GPRS.FDB 2>/dev/null)" = taxi-gprs ] ||
    fail "the package made no TAXI_GPRS.FDB of the user taxi-gprs in /var/lib/taxi-gprs"
  /usr/bin/taxi-gprs-terminal --version
  exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/taxi-gprs.service)
  [ "$exec_start" = "/usr/bin/taxi-gprs --headless --start --workdir /var/lib/taxi-gprs --metrics 127.0.0.1:9464" ] ||
    fail "unexpected ExecStart: $exec_start"
  echo "package: installed; the unit runs: $exec_start"

  # The unit's command as the service's user, in a working folder like its own with the sample settings:
  # the start-up creates TAXI_GPRS.FDB with the embedded engine, and the start is refused (status 2)
  # because the sample names no dispatcher database yet.
  workdir=$(mktemp -d)
  trap 'rm -rf "$workdir"' EXIT
  $SUDO chown taxi-gprs:taxi-gprs "$workdir"
  $SUDO install -o taxi-gprs -g taxi-gprs -m 0640 /usr/share/doc/taxi-gprs/examples/SETSERVER.INI "$workdir/"
  # It runs under the file-system view the unit gives it, where bubblewrap can make one: everything
  # read-only but the working folder, a private temporary folder and /dev, no home folders, and the
  # unit's environment. A write the unit does not allow fails there as it would under systemd.
  view=(bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --tmpfs /var/tmp --tmpfs /home --tmpfs /root
        --tmpfs /run/user --bind "$workdir" "$workdir" --chdir "$workdir" --setenv QT_ENABLE_REGEXP_JIT 0
        --die-with-parent --)
  if $SUDO runuser -u taxi-gprs -- "${view[@]}" true 2>/dev/null; then
    echo "package: the unit's command runs under the unit's file-system view (read-only but $workdir)"
  else
    view=()
    echo "package: bubblewrap cannot make the unit's file-system view here; the unit's command runs without it"
  fi
  status=0
  (cd "$workdir" && umask 0027 &&
    timeout 60 $SUDO runuser -u taxi-gprs -- "${view[@]}" ${exec_start/\/var\/lib\/taxi-gprs/$workdir}) \
    >"$workdir/out.log" 2>&1 || status=$?
  [ -f "$workdir/TAXI_GPRS.FDB" ] || { cat "$workdir/out.log"; fail "the service did not create TAXI_GPRS.FDB"; }
  [ "$status" -eq 2 ] || { cat "$workdir/out.log"; fail "the service ended with $status, not 2"; }
  echo "package: the unit's command ran as taxi-gprs, created TAXI_GPRS.FDB and refused to start without a database"

  # The guide's route without a display, on the installed packages, to a driver's reply.
  $SUDO scripts/first-login.sh --walk-on-a-throwaway-machine
fi

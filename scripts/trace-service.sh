#!/usr/bin/env bash
# Traces the real program through a whole shift (tests/app/test_shift) under the file-system view of its
# systemd unit, and prints what the unit's hardening has to leave it: the files it writes, the kinds of
# socket it opens, what it reads of /proc, and any memory it maps writable and executable at once.
#   scripts/trace-service.sh [BUILD_DIR]    (default build/, with the tests built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
[ -x "$build/tests/app/test_shift" ] || { echo "trace-service: no $build/tests/app/test_shift" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/app"
# The test starts "$TAXI_GPRS_BINARY_DIR/src/app/taxi-gprs": here that is the program under the view,
# traced. The view and the environment are the unit's: read-only but the working folder, private /tmp,
# no home folders.
cat > "$work/src/app/taxi-gprs" <<SH
#!/usr/bin/env bash
workdir=
previous=
for argument in "\$@"; do [ "\$previous" = --workdir ] && workdir=\$argument; previous=\$argument; done
umask 0027
export QT_ENABLE_REGEXP_JIT=0 # as the unit sets it
exec bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --tmpfs /var/tmp --tmpfs /home --tmpfs /root \\
  --tmpfs /run/user --bind "\$workdir" "\$workdir" --bind "$work" "$work" --die-with-parent -- \\
  strace -f -qq -o "$work/trace.txt" -e trace=%file,%network,mmap,mprotect,fchown,fchmod,setrlimit,prlimit64 \\
  "$build/src/app/taxi-gprs" "\$@"
SH
chmod +x "$work/src/app/taxi-gprs"

# The last step of the story stops the program with SIGTERM, which bubblewrap does not pass on: that
# step's exit status is the wrapper's, not the service's, and is not judged here.
QT_QPA_PLATFORM=offscreen TAXI_GPRS_BINARY_DIR=$work "$build/tests/app/test_shift" >"$work/test.log" 2>&1 || true
grep -q "^PASS   : ShiftTest::theShiftOpens()" "$work/test.log" || { cat "$work/test.log"; exit 1; }

trace=$work/trace.txt
# Temporary names and numbers made alike, so that each place is listed once.
normalise() { sed -E 's/^[0-9]+ +//; s/[0-9]{3,}/N/g; s/(\.|_)[A-Za-z0-9]{6}"/\1X"/g'; }
echo "== files written (created, opened for writing, renamed, removed)"
grep -E 'openat\(.*(O_WRONLY|O_RDWR|O_CREAT)|mkdir\(|unlink|rename\(' "$trace" | grep -v ' = -1 ' |
  grep -oE '"[^"]*"' | normalise | sort -u
echo "== accesses refused"
{ grep -E ' = -1 E(ROFS|ACCES|PERM)' "$trace" || true; } | normalise | sort -u
echo "== socket families"
grep -oE 'socket\(AF_[A-Z0-9]+' "$trace" | sed 's/socket(//' | sort | uniq -c
echo "== /proc read"
grep -oE '"/proc/[^"]*"' "$trace" | normalise | sort -u
echo "== writable and executable mappings: $(grep -c 'PROT_WRITE|PROT_EXEC' "$trace" || true)"

#!/usr/bin/env bash
# scripts/install-deps.sh against a scripted apt: it waits for a lock another program holds, tries
# the package-list update once more after a failure of the network, and says what failed.
# Usage: install-deps-test.sh <scripts/install-deps.sh>
set -uo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Fakes: every package is missing; apt-get answers each call with the next "status|output" line
# of apt.script (and logs its arguments); lslocks reports a holder while locks.count is above 0.
mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
echo -n "deinstall ok config-files"
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >> "$FAKE_DIR/apt.calls"
line=$(head -n 1 "$FAKE_DIR/apt.script")
sed -i 1d "$FAKE_DIR/apt.script"
[ -n "$line" ] || line="0|"
printf '%b\n' "${line#*|}"
exit "${line%%|*}"
FAKE
cat > "$work/bin/lslocks" <<'FAKE'
#!/usr/bin/env bash
count=$(cat "$FAKE_DIR/locks.count")
if [ "$count" -gt 0 ]; then
  echo $((count - 1)) > "$FAKE_DIR/locks.count"
  echo "812 unattended-upgr /var/lib/dpkg/lock-frontend"
fi
FAKE
cat > "$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
exec "$@"
FAKE
chmod +x "$work/bin/"*

# run NAME LOCK_POLLS TIMEOUT APT_LINES...: runs the script; its output in $out, its status in $status.
run() {
  name=$1 locks=$2 timeout=$3
  shift 3
  dir="$work/$name"
  mkdir -p "$dir"
  printf '%s\n' "$@" > "$dir/apt.script"
  : > "$dir/apt.calls"
  echo "$locks" > "$dir/locks.count"
  out=$(FAKE_DIR=$dir PATH="$work/bin:$PATH" SORVIK_APT_POLL_SECONDS=0 SORVIK_APT_LOCK_TIMEOUT=$timeout \
    bash "$script" 2>&1)
  status=$?
  calls=$(cat "$dir/apt.calls")
}
fail() {
  echo "FAIL [$name] $*"
  echo "  status: $status"
  echo "  output:"; sed 's/^/    /' <<< "$out"
  echo "  apt-get calls:"; sed 's/^/    /' <<< "$calls"
  failures=$((failures + 1))
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_output() { grep -qE -- "$1" <<< "$out" || fail "no output matching '$1'"; }
expect_calls() {
  local n
  n=$(grep -cE -- "$1" <<< "$calls")
  [ "$n" -eq "$2" ] || fail "$n apt-get calls matching '$1', expected $2"
}

lock_error="100|E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812 (unattended-upgr)\nE: Unable to lock directory /var/lib/apt/lists/"
offline="100|W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'\nE: Some index files failed to download."

# Another package manager holds the lock: named, waited for, and apt waits for dpkg's lock too.
run held 3 900 "0|" "0|"
expect_status 0
expect_output "waiting for unattended-upgr \(process 812\) to release apt's lock"
expect_calls "^-o DPkg::Lock::Timeout=900 update$" 1
expect_calls "^-o DPkg::Lock::Timeout=900 install -y --no-install-recommends .*ninja-build" 1

# The lists' lock taken where lslocks does not see it: apt-get update is tried until it is free.
run lists-lock 0 900 "$lock_error" "$lock_error" "0|" "0|"
expect_status 0
expect_output "lock is held by another program; waiting"
expect_calls "update$" 3
expect_calls "install" 1

# Still held when the wait is over: says so, installs nothing.
run never-free 0 0 "$lock_error"
expect_status 1
expect_output "still in use by another program"
expect_calls "install" 0

# The network fails once: the update is tried once more, then the install goes on.
run offline-once 0 900 "$offline" "0|" "0|"
expect_status 0
expect_output "trying once more"
expect_calls "update$" 2
expect_calls "install" 1

# It fails twice: no third try, and the failure is told with apt's own words.
run offline 0 900 "$offline" "$offline" "0|"
expect_status 1
expect_calls "update$" 2
expect_calls "install" 0
expect_output "could not update the package lists"
expect_output "Temporary failure resolving 'deb.debian.org'"

# A fault that does not pass is not tried again.
run no-release 0 900 "100|E: The repository 'http://example.invalid bookworm Release' does not have a Release file."
expect_status 1
expect_calls "update$" 1
expect_output "does not have a Release file"

# The install fails: says so, with apt's words and the packages asked for.
run no-package 0 900 "0|" "100|E: Unable to locate package ninja-build"
expect_status 1
expect_output "could not install the packages"
expect_output "Unable to locate package ninja-build"
expect_output "the packages were: cmake g\+\+ ninja-build"

[ $failures -eq 0 ] && echo "install-deps.sh: all cases pass"
exit $((failures > 0))

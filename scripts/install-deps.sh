#!/usr/bin/env bash
# Installs every Debian package Sorvik needs to build, test and run. Idempotent.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config git
  nlohmann-json3-dev libsimdjson-dev libssl-dev libicu-dev uuid-dev
  libvips-dev libvips-tools
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr
  fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
  # The one formatter scripts/check-format.sh runs, by its versioned name.
  clang-format-14
  openssl
  libimage-exiftool-perl
  # The desktop app: Qt 6 widgets, SVG symbols, the player's GStreamer back end, Qt's own Chinese texts.
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-multimedia-dev qt6-image-formats-plugins qt6-qpa-plugins
  qt6-translations-l10n
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # Opening folders in the file manager where none answers over D-Bus.
  xdg-utils
  # Qt's keyboard support finds its library at configure time (else CMake reports XKB missing).
  libxkbcommon-dev
  # Running the app headless in tests and benchmarks; a window manager and tools that read and drive
  # its windows, for the test of what is in front.
  xvfb xauth dbus-daemon openbox xdotool x11-utils
  # Reading the app's accessibility tree as a screen reader does (scripts/atspi-dump.py).
  at-spi2-core python3-pyatspi
  # Checking the desktop entry and the AppStream metadata.
  appstream desktop-file-utils
  # The library benchmark compares with python3's json module.
  python3
  # The Debian package: its dependencies from what its programs link, its checks, and the icon
  # cache that its test finds the installed icon in.
  dpkg-dev file lintian gtk-update-icon-cache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  command -v sudo >/dev/null || {
    echo "install-deps.sh: missing packages (${missing[*]}) and no sudo: run this as root." >&2
    exit 1
  }
fi
export DEBIAN_FRONTEND=noninteractive

# On a machine that has just started, unattended-upgrades often holds apt's locks for minutes:
# wait for them instead of failing. SORVIK_APT_LOCK_TIMEOUT (seconds) bounds the wait.
lock_timeout=${SORVIK_APT_LOCK_TIMEOUT:-900}
poll=${SORVIK_APT_POLL_SECONDS:-5}
say() { echo "install-deps.sh: $*" >&2; }
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@"; }

# Who holds one of apt's or dpkg's locks, as "name (process N)", or nothing.
lock_holder() {
  lslocks -n -o PID,COMMAND,PATH 2>/dev/null |
    awk '$3 ~ /^\/var\/lib\/(dpkg\/lock(-frontend)?|apt\/lists\/lock)$/ { print $2 " (process " $1 ")"; exit }' || true
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# run_apt WHAT HINT ARGS...: apt-get ARGS, waiting for a lock another program holds (apt-get update
# takes the package lists' lock without waiting: DPkg::Lock::Timeout covers dpkg's lock only) and
# trying once more after a failure of the network or the mirror. On failure it says what failed.
run_apt() {
  local what=$1 hint=$2 deadline=$((SECONDS + lock_timeout)) retried=0 waited=0 holder status
  shift 2
  while :; do
    holder=$(lock_holder)
    if [ -n "$holder" ] && [ $SECONDS -lt $deadline ]; then
      say "waiting for $holder to release apt's lock before we $what (up to ${lock_timeout} s; another package manager, often unattended-upgrades after boot)…"
      while [ -n "$(lock_holder)" ] && [ $SECONDS -lt $deadline ]; do sleep "$poll"; done
      waited=1
    fi
    status=0
    apt_get "$@" 2>&1 | tee "$log" || status=$?
    # Taken between the look above and apt's own, or by a holder lslocks cannot see.
    if [ $status -ne 0 ] && grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$log" && [ $SECONDS -lt $deadline ]; then
      [ $waited -eq 1 ] || say "apt's lock is held by another program; waiting for it before we $what (up to ${lock_timeout} s)…"
      waited=1
      sleep "$poll"
      continue
    fi
    # The network or the mirror, once more (apt-get update may have warned and gone on with old lists).
    if [ $retried -eq 0 ] && grep -qiE 'Temporary failure|Could not resolve|Could not connect|Connection (failed|timed out|refused)|Unable to connect|Hash Sum mismatch|File has unexpected size|Mirror sync in progress|Undetermined Error|Clearsigned file isn.t valid|50[234] ' "$log"; then
      retried=1
      say "could not $what for a reason that may pass (network or mirror); trying once more…"
      sleep "$poll"
      continue
    fi
    [ $status -ne 0 ] || return 0
    if grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$log"; then
      say "could not $what: apt is still in use by another program after ${lock_timeout} s; let it finish and run this again."
    else
      say "could not $what (apt-get $1, exit status $status):"
      grep -E '^(E|W): ' "$log" | sed 's/^/    /' >&2 || true
      say "$hint"
    fi
    return 1
  done
}

say "installing ${#missing[@]} packages: ${missing[*]}"
run_apt "update the package lists" \
  "check the network and the sources in /etc/apt/sources.list and /etc/apt/sources.list.d, then run this again." \
  update || exit 1
run_apt "install the packages" "the packages were: ${missing[*]}" \
  install -y --no-install-recommends "${missing[@]}" || exit 1

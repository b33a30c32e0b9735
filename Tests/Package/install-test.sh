#!/usr/bin/env bash
# Installs the Debian package the way a user does (apt-get install ./sorvik_….deb) on this machine,
# checks it, runs what it installed and purges it again: lintian finds no error or warning, its
# dependencies are runtime libraries, the agent reads the library the installed app made from the
# installed sample, the app draws its window offscreen, the menu, the icon cache and AppStream see
# it, and nothing is left behind. Needs root (or sudo) and apt; not run by ctest.
# Usage: install-test.sh <sorvik_VERSION_ARCH.deb>
set -euo pipefail
deb=$(realpath "$1")
app_id=io.github.sorvik.Sorvik
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
say() { echo "package test: $*"; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}
work=$(mktemp -d)
cleanup() {
  # Never leave the package installed behind a failure.
  if dpkg-query -W -f='${Status}' sorvik 2>/dev/null | grep -q installed; then
    $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=600 sorvik >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package itself.
say "lintian"
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on $deb (see CONTRIBUTING.md)"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no dependencies"
if grep -qE '(^|, )([^ ,]*-dev|gcc[^ ,]*|g\+\+[^ ,]*|clang[^ ,]*|cmake|ninja-build|libgtest[^ ,]*|xvfb)( |,|$)' <<< "$depends"; then
  fail "a build tool or development package among the dependencies: $depends"
fi
# What the programs and modules link (found by dpkg-shlibdeps) and what they load by name.
for needed in libqt6widgets6 libqt6multimedia6 libavformat59 libtesseract5 libvips42 \
  qt6-qpa-plugins qt6-translations-l10n gstreamer1.0-plugins-good gstreamer1.0-libav \
  tesseract-ocr-chi-sim tesseract-ocr-eng; do
  grep -qE "(^|, )$needed( |,|$)" <<< "$depends" || fail "$needed is not among the dependencies: $depends"
done
mapfile -t shipped < <(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' | grep -v '/$')
for path in /usr/bin/sorvik /usr/bin/sorvik-app /usr/bin/sorvik-agent \
  /usr/lib/x86_64-linux-gnu/sorvik/libsorvik-media.so /usr/lib/x86_64-linux-gnu/sorvik/libsorvik-images.so \
  /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg "/usr/share/sorvik/RudidEdevov/视频输出/洱海骑行_成片.mp4"; do
  printf '%s\n' "${shipped[@]}" | grep -qxF "$path" || fail "the package does not hold $path"
done

# A clean start: a package left over by an earlier run goes first.
if dpkg-query -W -f='${Status}' sorvik 2>/dev/null | grep -q installed; then
  say "purging an installed sorvik first"
  $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=600 sorvik
fi
for path in "${shipped[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path exists before the package is installed"
done

say "apt-get install $deb"
start=$(date +%s.%N)
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb"
installed_at=$(date +%s.%N)
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' sorvik)" = "ii " ] || fail "sorvik is not fully installed"
[ -z "$(dpkg --audit)" ] || fail "dpkg reports half-installed packages: $(dpkg --audit)"
[ "$(command -v sorvik)" = /usr/bin/sorvik ] || fail "sorvik is not found on PATH as /usr/bin/sorvik"

# The installed app draws its window, offscreen, with the installed sample scanned into a library
# of its own: the media module loads FFmpeg and Tesseract where they are installed.
say "starting the installed sorvik offscreen"
mkdir -p "$work/config/Sorvik" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
printf '[General]\nappearance=light\nsorvikLanguage=en\n' > "$work/config/Sorvik/Sorvik.conf"
# A screen larger than the window, which fits itself to smaller ones.
printf '{"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": 1920, "height": 1200}]}\n' > "$work/screen.json"
run_user() {
  env -u SORVIK_DATA_DIR HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_RUNTIME_DIR="$work/runtime" LANGUAGE=en LC_ALL=C.UTF-8 "$@"
}
run_user env QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" timeout 180 sorvik --data-dir "$work/library" --screenshot "$work/window.png" ||
  fail "the installed sorvik did not draw its window"
window_at=$(date +%s.%N)
[ "$(vipsheader -f width "$work/window.png")x$(vipsheader -f height "$work/window.png")" = 1180x800 ] ||
  fail "the window is not 1180x800"

# The agent reads that library: the sample's project, its files in the installed sample folders,
# a hand-off package prepared and verified.
say "sorvik-agent on the installed sample"
agent() { run_user sorvik-agent --data-dir "$work/library" "$@"; }
agent projects > "$work/projects.json"
read -r project count < <(python3 -c '
import json, sys
projects = json.load(open(sys.argv[1]))
print(projects[0]["projectID"], projects[0]["contentCount"]) if len(projects) == 1 and projects[0]["name"] == "洱海骑行" else print("none 0")
' "$work/projects.json")
[ "$project" != none ] && [ "$count" -eq 4 ] || fail "the agent lists $(cat "$work/projects.json")"
agent project "$project" > "$work/project.json"
assets=$(python3 -c '
import json, sys
detail = json.load(open(sys.argv[1]))
paths = [a["resolvedPath"] for a in detail["assets"]]
assert all(p.startswith("/usr/share/sorvik/RudidEdevov/") for p in paths), paths
print(",".join(a["assetID"] for a in detail["assets"] if a["role"] in ("video", "cover")))
' "$work/project.json") || fail "the project's files are not the installed sample's: $(cat "$work/project.json")"
mkdir "$work/out"
agent prepare "$project" "$assets" "$work/out" > "$work/prepared.json"
read -r manifest sha < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
print(r["manifestPath"], r["manifestSHA256"])
' "$work/prepared.json")
agent verify "$manifest" "$sha" > /dev/null || fail "the prepared package does not verify"
# The scan read the video through the installed media module (FFmpeg, beside Tesseract).
python3 - "$work/library/workspace.json" <<'PY' || fail "the installed modules did not read the sample"
import json, sys
assets = json.load(open(sys.argv[1]))["assets"]
video = [a for a in assets if a["file"]["name"].endswith(".mp4")][0]["file"]
assert video.get("duration", 0) > 0 and "inspectionError" not in video, video
PY

# The menu finds the entry by its id, and it starts the installed program; the icon cache has the icon.
say "desktop database and icon cache"
entry=/usr/share/applications/$app_id.desktop
desktop-file-validate "$entry" || fail "$entry does not validate"
grep -qx 'Exec=sorvik' "$entry" || fail "$entry does not start sorvik"
found=""
IFS=: read -ra data_dirs <<< "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for dir in "${data_dirs[@]}"; do
  [ -f "$dir/applications/$app_id.desktop" ] && { found=$dir/applications/$app_id.desktop; break; }
done
[ "$found" = "$entry" ] || fail "the desktop's data folders find '$found' for $app_id, not $entry"
cache=/usr/share/icons/hicolor/icon-theme.cache
[ -f "$cache" ] && grep -qaF "$app_id" "$cache" || fail "$cache does not list $app_id"
gtk-update-icon-cache --validate "$(dirname "$cache")" || fail "$cache is not valid"
# Software centres find it through AppStream, by its id, with its icon.
appstreamcli refresh-cache --force > /dev/null
appstreamcli get "$app_id" > "$work/appstream.txt" 2>&1 || fail "AppStream does not find $app_id: $(cat "$work/appstream.txt")"
grep -qx "Icon: $app_id" "$work/appstream.txt" || fail "AppStream has no icon for $app_id: $(cat "$work/appstream.txt")"

say "apt-get purge sorvik"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 sorvik
dpkg-query -W sorvik > /dev/null 2>&1 && fail "dpkg still knows sorvik after the purge"
for path in "${shipped[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
for dir in /usr/share/sorvik /usr/lib/x86_64-linux-gnu/sorvik /usr/share/doc/sorvik; do
  [ ! -e "$dir" ] || fail "$dir is left after the purge"
done
! grep -qaF "$app_id" "$cache" || fail "$cache still lists $app_id after the purge"
appstreamcli refresh-cache --force > /dev/null
! appstreamcli get "$app_id" > /dev/null 2>&1 || fail "AppStream still finds $app_id after the purge"

awk -v name="$(basename "$deb")" -v size="$(stat -c %s "$deb")" -v kib="$(dpkg-deb -f "$deb" Installed-Size)" \
  -v start="$start" -v installed="$installed_at" -v window="$window_at" 'BEGIN {
    printf "package test: passed. %s: %d bytes, %d KiB installed; apt-get install %.1f s, then the window %.1f s\n",
      name, size, kib, installed - start, window - installed }'

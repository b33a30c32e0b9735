#!/usr/bin/env bash
# Builds the Debian package sorvik_<version>_amd64.deb from the tree and prints its path: a
# stripped RelWithDebInfo build for /usr in its own folder (SORVIK_PACKAGE_BUILD_DIR, default
# build-package), packed by CPack with the dependencies dpkg-shlibdeps finds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
build=${SORVIK_PACKAGE_BUILD_DIR:-build-package}
# Debian's hardening flags: fortified C library calls, stack protector, relocations read-only
# and bound at start.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_WERROR=ON \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_INSTALL_PREFIX=/usr -DSORVIK_PACKAGE=ON -DSORVIK_TESTS=OFF -DSORVIK_BENCHMARKS=OFF >&2
cmake --build "$build" -j"${SORVIK_JOBS:-$(nproc)}" >&2
rm -f "$build"/sorvik_*.deb
(cd "$build" && cpack -G DEB) >&2
debs=("$PWD/$build"/sorvik_*_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package in $build" >&2; exit 1; }
echo "${debs[0]}"

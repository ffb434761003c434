#!/usr/bin/env bash
# Makes sure that the packages the build needs are here: installs the missing
# ones when run as root, names them otherwise. Sourced by the other scripts.
set -euo pipefail

vellix_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The clang++ of the sanitizer, fuzz and Release builds; its package and its
# fuzzer runtime below go with it.
vellix_clang=clang++-14

# Debian package, then a file or command that shows it is installed.
vellix_needs=(
  "cmake:cmd:cmake"
  "ninja-build:cmd:ninja"
  "g++:cmd:g++"
  "clang-14:cmd:$vellix_clang"
  "libclang-rt-14-dev:file:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
  "libgtest-dev:file:/usr/include/gtest/gtest.h"
  "libgmock-dev:file:/usr/include/gmock/gmock.h"
  "libbenchmark-dev:file:/usr/include/benchmark/benchmark.h"
  "libncurses-dev:file:/usr/include/ncursesw/curses.h"
  "tmux:cmd:tmux"
  "python3:cmd:python3"
  "libcli11-dev:file:/usr/include/CLI/CLI.hpp"
  "nlohmann-json3-dev:file:/usr/include/nlohmann/json.hpp"
  "recutils:cmd:rec2csv"
  "libicu-dev:file:/usr/include/unicode/translit.h"
  "uuid-dev:file:/usr/include/uuid/uuid.h"
  "python3-vobject:file:/usr/lib/python3/dist-packages/vobject/__init__.py"
)

vellix_missing=()
for entry in "${vellix_needs[@]}"; do
  IFS=: read -r package kind what <<<"$entry"
  case "$kind" in
    cmd) command -v "$what" >/dev/null 2>&1 || vellix_missing+=("$package") ;;
    file) [ -e "$what" ] || vellix_missing+=("$package") ;;
  esac
done

if [ ${#vellix_missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${vellix_missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${vellix_missing[@]}" >/dev/null
  else
    echo "These Debian packages are missing: ${vellix_missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${vellix_missing[*]}" >&2
    exit 1
  fi
fi

# What only some tests need, which skip with the reason without it: a web
# browser that runs without a display (Debian's headless shell, or the whole
# browser where a release lacks it), a PDF reader, an HTML validator, a
# CardDAV server with the programs that sync and read address books, the
# ACL tools, a FAT file system in user space, and a spreadsheet.
# Installed when run as root where the archive has them; never a failure.
vellix_optional=()
command -v pdfinfo >/dev/null 2>&1 || vellix_optional+=(poppler-utils)
command -v tidy >/dev/null 2>&1 || vellix_optional+=(tidy)
# The sync through a real CardDAV server, and an address book reading the
# folder.
for vellix_program in radicale vdirsyncer khard; do
  command -v "$vellix_program" >/dev/null 2>&1 || vellix_optional+=("$vellix_program")
done
# Sharing a card file: ACLs set and read, and a FAT file system in user space.
command -v setfacl >/dev/null 2>&1 || vellix_optional+=(acl)
command -v fusefat >/dev/null 2>&1 || vellix_optional+=(fusefat)
command -v mkfs.vfat >/dev/null 2>&1 || vellix_optional+=(dosfstools)
# A real spreadsheet's own CSV filter, for the round trip of decimal commas.
command -v soffice >/dev/null 2>&1 || vellix_optional+=(libreoffice-calc-nogui)
if ! command -v chromium-headless-shell >/dev/null 2>&1 && ! command -v chromium >/dev/null 2>&1; then
  vellix_optional+=(chromium-headless-shell)
fi
if [ ${#vellix_optional[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null 2>&1 || true
  vellix_available=()
  for package in "${vellix_optional[@]}"; do
    if [ "$package" = chromium-headless-shell ] &&
      [ -z "$(apt-cache policy chromium-headless-shell 2>/dev/null | grep 'Candidate: [0-9]')" ]; then
      package=chromium
    fi
    if [ -n "$(apt-cache policy "$package" 2>/dev/null | grep 'Candidate: [0-9]')" ]; then
      vellix_available+=("$package")
    fi
  done
  if [ ${#vellix_available[@]} -gt 0 ]; then
    echo "Installing for the optional tests: ${vellix_available[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${vellix_available[@]}" >/dev/null ||
      echo "Could not install ${vellix_available[*]}: the tests that need them will be skipped" >&2
  fi
fi

# vellix_configure DIR [cmake options...]: configures DIR for a build with
# g++, warnings as errors. A later option overrides an earlier one, so
# callers may give another build type or compiler.
vellix_configure() {
  local dir=$1
  shift
  cmake -S "$vellix_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DVELLIX_WERROR=ON "$@" >/dev/null
}

# vellix_build DIR [cmake options...]: configures DIR so and builds everything.
vellix_build() {
  vellix_configure "$@"
  cmake --build "$1" -j "$(nproc)"
}

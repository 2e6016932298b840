#!/usr/bin/env bash
# Builds one libFuzzer fuzzer with clang++ (ASan and UBSan) when it is out of date, then runs it
# for a bounded time from its committed seed corpus. A crash exits non-zero and leaves its input
# in BUILD_DIR/fuzz/NAME/artifacts/.
#
# Usage: run-fuzzer.sh [--build-only] [--time SECONDS] NAME BUILD_DIR
#
# tests/fuzz/NAME.fuzz lists the fuzzer, one item a line ("#" starts a comment):
#   source PATH        a C++ source, relative to the repository's root
#   pkg-config MODULE  a library whose compile and link flags the fuzzer needs
# Seeds are in tests/fuzz/corpus/NAME/; inputs found on the way stay in the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
clangxx=${CLANGXX:-clang++}
build_only=false
seconds=30
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=true ;;
    --time) seconds=$2; shift ;;
    -*) echo "run-fuzzer: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
if [ $# -ne 2 ]; then
  echo "usage: run-fuzzer.sh [--build-only] [--time SECONDS] NAME BUILD_DIR" >&2
  exit 2
fi
name=$1
out="$2/fuzz/$name"
list="$here/$name.fuzz"
seeds="$here/corpus/$name"
[ -f "$list" ] || { echo "run-fuzzer: no fuzzer $name ($list is missing)" >&2; exit 2; }
[ -d "$seeds" ] || { echo "run-fuzzer: no seed corpus for $name ($seeds)" >&2; exit 2; }

sources=()
modules=()
while read -r kind value rest; do
  case "$kind" in
    ''|'#'*) ;;
    source) sources+=("$root/$value") ;;
    pkg-config) modules+=("$value") ;;
    *) echo "run-fuzzer: $list: unknown line \"$kind $value $rest\"" >&2; exit 2 ;;
  esac
done < "$list"
[ ${#sources[@]} -gt 0 ] || { echo "run-fuzzer: $list lists no source" >&2; exit 2; }

mkdir -p "$out/corpus" "$out/artifacts" "$out/objects"
binary="$out/$name"
# -fPIC: Qt's headers insist on it, should a fuzzer list Qt6Core.
cxxflags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
          -fno-sanitize-recover=undefined -Wall -Wextra -Werror -I "$root")
libs=()
if [ ${#modules[@]} -gt 0 ]; then
  if ! pkg-config --exists "${modules[@]}"; then
    echo "run-fuzzer: pkg-config does not know ${modules[*]}" >&2
    exit 2
  fi
  read -r -a module_cflags <<< "$(pkg-config --cflags "${modules[@]}")"
  read -r -a libs <<< "$(pkg-config --libs "${modules[@]}")"
  cxxflags+=("${module_cflags[@]}")
fi

# An object is out of date when it is missing or older than its list, this script, or any file
# that its last compilation read (clang's dependency file).
out_of_date() {
  local object=$1 depfile=$2 dependency
  [ -f "$object" ] && [ -f "$depfile" ] || return 0
  for dependency in "$list" "$0" $(sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile"); do
    [ "$dependency" -nt "$object" ] && return 0
  done
  return 1
}

objects=()
relink=false
[ -x "$binary" ] || relink=true
for source in "${sources[@]}"; do
  object="$out/objects/$(realpath --relative-to="$root" "$source" | tr / _).o"
  objects+=("$object")
  if out_of_date "$object" "$object.d"; then
    echo "run-fuzzer: compiling $source"
    "$clangxx" "${cxxflags[@]}" -MD -MF "$object.d" -c "$source" -o "$object"
    relink=true
  fi
  [ "$object" -nt "$binary" ] && relink=true
done
if $relink; then
  echo "run-fuzzer: linking $binary"
  "$clangxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" "${libs[@]}" -o "$binary"
fi
$build_only && exit 0

echo "run-fuzzer: running $name for $seconds s"
"$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" "$seeds"

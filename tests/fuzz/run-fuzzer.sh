#!/usr/bin/env bash
# Builds one libFuzzer fuzzer with clang++ (ASan and UBSan) when it is out of date, then runs it.
#
# Usage: run-fuzzer.sh [--build-only | --runs COUNT --seed SEED | --explore SECONDS] NAME BUILD_DIR
#
# By default (CTest's run) it runs COUNT inputs (100000) from the random start SEED (1) over the
# committed seed corpus alone, so that every run of the same build tries the same inputs and a
# failure repeats.
# --explore runs from a random start for SECONDS over the seeds and the inputs that earlier
# explorations kept in BUILD_DIR/fuzz/NAME/corpus/: longer, and different each time. A crash
# exits non-zero and leaves its input in BUILD_DIR/fuzz/NAME/artifacts/; commit it into the seed
# corpus, so that every run from then on tries it.
#
# tests/fuzz/NAME.fuzz lists the fuzzer, one item a line ("#" starts a comment):
#   source PATH        a C++ source, relative to the repository's root
#   pkg-config MODULE  a library whose compile and link flags the fuzzer needs
# Seeds are in tests/fuzz/corpus/NAME/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
clangxx=${CLANGXX:-clang++}
usage="usage: run-fuzzer.sh [--build-only | --runs COUNT --seed SEED | --explore SECONDS]"
usage+=" NAME BUILD_DIR"
build_only=false
runs=100000
seed=1
explore_seconds=
fixed_start_given=false
is_count() { [[ "$1" =~ ^[1-9][0-9]*$ ]]; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=true ;;
    --runs) runs=${2-}; fixed_start_given=true; shift ;;
    --seed) seed=${2-}; fixed_start_given=true; shift ;;
    --explore) explore_seconds=${2-}; shift ;;
    -*) echo "run-fuzzer: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
if [ $# -ne 2 ] || { [ -n "$explore_seconds" ] && $fixed_start_given; }; then
  echo "$usage" >&2
  exit 2
fi
for count in "$runs" "$seed" ${explore_seconds:+"$explore_seconds"}; do
  is_count "$count" || { echo "run-fuzzer: \"$count\" is not a whole number above 0" >&2; exit 2; }
done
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

mkdir -p "$out/artifacts" "$out/objects"
out=$(cd "$out" && pwd)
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

options=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=artifacts/)
cd "$out"
if [ -n "$explore_seconds" ]; then
  # libFuzzer chooses the start and prints it ("INFO: Seed:"), and keeps what it finds.
  mkdir -p corpus
  echo "run-fuzzer: exploring $name for $explore_seconds s"
  exec "./$name" -max_total_time="$explore_seconds" "${options[@]}" corpus "$seeds"
fi
# libFuzzer writes the inputs it finds into its first corpus folder: a copy of the seeds, made
# afresh for each run, keeps them out of the next.
rm -rf scratch
cp -R "$seeds" scratch
# The same seed gives the same inputs only at the same addresses, since libFuzzer learns from the
# values that the code compares, pointers among them: addresses are not randomised, and the
# arguments and environment, which lie on the stack, are the same in every run.
fixed_addresses=(setarch "$(uname -m)" --addr-no-randomize)
if ! "${fixed_addresses[@]}" true 2> /dev/null; then
  echo "run-fuzzer: warning: addresses stay random here (setarch refused), so this run's inputs" \
       "may differ from the next's" >&2
  fixed_addresses=()
fi
echo "run-fuzzer: running $runs inputs of $name from seed $seed"
status=0
env -i PATH="$PATH" "${fixed_addresses[@]}" "./$name" -runs="$runs" -seed="$seed" -reload=0 \
  "${options[@]}" scratch || status=$?
[ $status -eq 0 ] || echo "run-fuzzer: $name failed, its input is in $out/artifacts/" >&2
exit $status

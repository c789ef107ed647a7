#!/usr/bin/env bash
# Runs scripts/check-layers on a small project configured with the real CMake: a clean tree
# passes, and each case's include is reported (or accepted) as expected.
# Usage: check-layers-test.sh PATH_TO_CHECK_LAYERS
set -euo pipefail
check="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
src="$root/src"

put() { mkdir -p "$(dirname "$src/$1")" && printf '%s\n' "${@:2}" >"$src/$1"; }

# low <- high <- app, low <- low_test; mix_a <- mix_b in one directory; one include root.
# shellcheck disable=SC2016  # CMake expands these, not the shell
put CMakeLists.txt \
  'cmake_minimum_required(VERSION 3.25)' \
  'project(LayersFixture CXX)' \
  'add_library(low STATIC low/Low.cpp)' \
  'target_include_directories(low PUBLIC ${PROJECT_SOURCE_DIR})' \
  'add_library(high STATIC high/High.cpp)' \
  'target_link_libraries(high PUBLIC low)' \
  'add_executable(app app/main.cpp)' \
  'target_link_libraries(app PRIVATE high)' \
  'add_executable(low_test test/LowTest.cpp)' \
  'target_link_libraries(low_test PRIVATE low)' \
  'add_library(mix_a STATIC mix/A.cpp)' \
  'target_include_directories(mix_a PUBLIC ${PROJECT_SOURCE_DIR})' \
  'add_library(mix_b STATIC mix/B.cpp)' \
  'target_link_libraries(mix_b PUBLIC mix_a)'
put low/Low.hpp '#pragma once'
put low/LowOnly.hpp '#pragma once'
put low/Low.cpp '#include "low/Low.hpp"' '#include "low/LowOnly.hpp"'
put high/High.hpp '#pragma once' '#include "low/Low.hpp"'
put high/High.cpp '#include "high/High.hpp"'
put app/main.cpp '#include "high/High.hpp"' '#include "low/LowOnly.hpp"' 'int main() {}'
put test/LowTest.cpp '#include "low/Low.hpp"' 'int main() {}'
put mix/A.hpp '#pragma once' '#include "mix/Common.hpp"'
put mix/A.cpp '#include "mix/A.hpp"'
put mix/B.hpp '#pragma once'
put mix/B.cpp '#include "mix/B.hpp"' '#include "mix/A.hpp"'
put mix/Common.hpp '#pragma once'
put mix/Rig.hpp '#pragma once' '#include "high/High.hpp"'
put scripts/layers.txt 'mix/Common.hpp mix_a' 'mix/Rig.hpp *'
cp -a "$src" "$root/pristine"

# Configured without a file API query: the check asks for one and configures again itself.
cmake -S "$src" -B "$root/build" -G Ninja >/dev/null
failures=0

# case NAME EXPECTED_EXIT EXPECTED_LINE(empty: none) FILE LINE... (the file is appended to),
# checked against the build directory $build.
build="$root/build"
case_() {
  local name="$1" want_exit="$2" want_line="$3" file="$4"
  shift 4
  rm -rf "$src" && cp -a "$root/pristine" "$src"
  [ -z "$file" ] || printf '%s\n' "$@" >>"$src/$file"
  local out exit_code=0
  out="$("$check" "$build" 2>&1)" || exit_code=$?
  if [ "$exit_code" != "$want_exit" ] ||
     { [ -n "$want_line" ] && ! grep -qxF -- "$want_line" <<<"$out"; }; then
    echo "FAILED: $name (exit $exit_code, expected $want_exit${want_line:+ and: $want_line})"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

case_ "a clean tree passes" 0 "check-layers: 12 files of 6 targets, no layering violation" ""
case_ "a lower source includes a higher header" 1 \
  "low/Low.cpp:3: includes high/High.hpp of target high, which low does not depend on" \
  low/Low.cpp '#include "high/High.hpp"'
case_ "an angle-bracket include of a project header counts too" 1 \
  "low/Low.cpp:3: includes high/High.hpp of target high, which low does not depend on" \
  low/Low.cpp '#include <high/High.hpp>'
case_ "a header without a .cpp is checked as part of its directory's target" 1 \
  "low/LowOnly.hpp:2: includes high/High.hpp of target high, which low does not depend on" \
  low/LowOnly.hpp '#include "high/High.hpp"'
case_ "a test includes a header of a target it does not link" 1 \
  "test/LowTest.cpp:3: includes high/High.hpp of target high, which low_test does not depend on" \
  test/LowTest.cpp '#include "high/High.hpp"'
case_ "a target may include headers of what it reaches through others" 0 "" \
  app/main.cpp '#include "low/Low.hpp"'
case_ "includes inside comments and strings are not includes" 0 "" \
  low/Low.cpp '// #include "high/High.hpp"' '/* #include "high/High.hpp"' '*/' \
  'const char* s = "/*";' 'auto r = R"(' '#include "high/High.hpp"' ')";'
case_ "a header assigned in layers.txt belongs to its target there" 1 \
  "mix/Common.hpp:2: includes mix/B.hpp of target mix_b, which mix_a does not depend on" \
  mix/Common.hpp '#include "mix/B.hpp"'
case_ "a target sharing a directory includes the other's header it depends on" 0 "" \
  mix/B.cpp '#include "mix/Common.hpp"'
case_ "a shared helper is checked in each target that includes it" 1 \
  "mix/Rig.hpp:2: includes high/High.hpp of target high, which low_test does not depend on" \
  test/LowTest.cpp '#include "mix/Rig.hpp"'
unassigned="error: mix/New.hpp: header without a .cpp in a directory shared by mix_a, mix_b;"
unassigned+=" assign it to its target in scripts/layers.txt"
case_ "a new header without a .cpp in a shared directory must be assigned" 1 "$unassigned" \
  mix/New.hpp '#pragma once'
case_ "a line of layers.txt for a missing header is an error" 1 \
  "error: scripts/layers.txt:3: mix/Gone.hpp does not exist; remove the line" \
  scripts/layers.txt 'mix/Gone.hpp mix_a'
case_ "a line of layers.txt naming an unknown target is an error" 1 \
  "error: scripts/layers.txt: mix/B.hpp names unknown target(s) mix_c" \
  scripts/layers.txt 'mix/B.hpp mix_c'

# A unity build compiles the sources in batch files; each source is still checked on its own.
# Two sources in high's batch, so that CMake writes one.
rm -rf "$src" && cp -a "$root/pristine" "$src"
put high/More.cpp '#include "high/High.hpp"'
sed -i 's|high/High.cpp)|high/High.cpp high/More.cpp)|' "$src/CMakeLists.txt"
rm -rf "$root/pristine" && cp -a "$src" "$root/pristine"
build="$root/build-unity"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_UNITY_BUILD=ON >/dev/null
case_ "a unity build checks every source" 0 \
  "check-layers: 13 files of 6 targets, no layering violation" ""
case_ "a unity build reports the include of a batched source" 1 \
  "low/Low.cpp:3: includes high/High.hpp of target high, which low does not depend on" \
  low/Low.cpp '#include "high/High.hpp"'
case_ "a unity build reports the include of a source sharing a batch" 1 \
  "high/More.cpp:2: includes mix/B.hpp of target mix_b, which high does not depend on" \
  high/More.cpp '#include "mix/B.hpp"'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi

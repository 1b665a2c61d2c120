#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ with warnings as errors
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ormel_install_packages

# Every C++ file must be as clang-format (.clang-format) writes it.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

ormel_configure_and_build -DORMEL_WERROR=ON

# Fuzz smoke run, when clang is there: builds every libFuzzer target into
# build-fuzz/ and runs each for a bounded time, starting from its seeds
# (fuzz/corpus/<kind>/) and the crashers found so far
# (tests/data/crashers/<kind>/), copied so that the repository is not written.
# A failing target leaves its input in build-fuzz/artifacts/<kind>/. The
# readers bound what any input costs, so 512 MB is all a target may take;
# AddressSanitizer's store of freed blocks (256 MB unless told) is kept small
# so that the bound measures what the readers hold.
if command -v clang++ >/dev/null 2>&1; then
  CXX=clang++ cmake -S . -B build-fuzz -DORMEL_FUZZ=ON -DORMEL_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
  cmake --build build-fuzz --parallel "$(nproc)"
  fuzz_seconds="${ORMEL_FUZZ_SECONDS:-15}"
  fuzz_work="$(mktemp -d)"
  trap 'rm -rf "$fuzz_work"' EXIT
  fuzz_failed=()
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name="$(basename "$target")"
    kind="${name#fuzz_}"
    mkdir -p "$fuzz_work/$kind/corpus" "$fuzz_work/$kind/artifacts"
    for seeds in "fuzz/corpus/$kind" "tests/data/crashers/$kind"; do
      if [ -d "$seeds" ]; then cp -R "$seeds/." "$fuzz_work/$kind/corpus/"; fi
    done
    echo "Fuzzing $name for ${fuzz_seconds} s"
    if ! ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32" \
        "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=512 \
        -artifact_prefix="$fuzz_work/$kind/artifacts/" "$fuzz_work/$kind/corpus" \
        >"$fuzz_work/$kind/log" 2>&1; then
      tail -n 60 "$fuzz_work/$kind/log"
      mkdir -p "build-fuzz/artifacts/$kind"
      cp -R "$fuzz_work/$kind/artifacts/." "build-fuzz/artifacts/$kind/"
      fuzz_failed+=("$name")
    else
      tail -n 1 "$fuzz_work/$kind/log"
    fi
  done
  if [ ${#fuzz_failed[@]} -ne 0 ]; then
    echo "Fuzz targets failed: ${fuzz_failed[*]} (inputs in build-fuzz/artifacts/)"
    exit 1
  fi
fi

# Each test case is a ctest entry of its own; they run side by side, one a
# processor.
jobs="$(nproc)"

# In CI (CI=true), or when ORMEL_SANITIZE=1 asks for it, the whole suite runs
# once more built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/): any finding fails its test.
if [ "${CI:-}" = true ] || [ "${ORMEL_SANITIZE:-0}" = 1 ]; then
  ORMEL_BUILD_DIR=build-sanitize ormel_configure_and_build -DORMEL_WERROR=ON -DORMEL_SANITIZE=ON \
    -DORMEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    LSAN_OPTIONS="suppressions=$PWD/tests/leak_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    ctest --test-dir build-sanitize -j"$jobs" --output-on-failure
fi

# The tests of the Release build run last, so that their summary closes the
# output.
ctest --test-dir build -j"$jobs" --output-on-failure

#!/bin/sh
# Fuzzes with libFuzzer: the serial intake and the parsers (fuzz_intake),
# the settings file reader (fuzz_settings), the map's Map.ini reader
# (fuzz_mapini) and its tile decoder (fuzz_tile), and the journal reader
# (fuzz_journal). Builds build-fuzz from
# fuzz/CMakeLists.txt with clang (the core library instrumented too), runs
# each target for FUZZ_SECONDS (default 60) from the seed corpus in
# fuzz/corpus, and says how many inputs ran, the coverage reached and
# whether it crashed. FUZZ_TARGETS picks targets (default all). Exits
# non-zero on a crash.
set -eu
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${JOBS:-2}"
targets="${FUZZ_TARGETS:-fuzz_intake fuzz_settings fuzz_mapini fuzz_tile fuzz_journal}"

# clang 14 and its sanitizer and libFuzzer runtime.
sh scripts/install-deps.sh clang libclang-rt-14-dev

# A build directory made from another source tree is started afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd)/fuzz\$" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Coverage and sanitizers for every object of the build, so that the
# fuzzer sees into the core and a fault there stops it.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
mkdir -p "$build/artifacts"
echo "Building $targets in $build"
# shellcheck disable=SC2086
if ! cmake --build "$build" -j "$jobs" --target $targets >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" >&2
    echo "fuzz build failed (log: $build/build.log)" >&2
    exit 1
fi

cat >"$build/fuzz_intake.dict" <<'DICT'
"$GPRMC,"
"$GNRMC,"
"$GLRMC,"
"$BDRMC,"
"$GNGGA,"
"%"
"@PLOT"
"\x0d"
"\x0d\x0a"
",A,"
",V,"
",N,"
",S,"
",E,"
",W,"
"*"
"59.995"
DICT
cat >"$build/fuzz_settings.dict" <<'DICT'
"\x0d\x0a"
"\x0a"
"\x0d"
" 33410 "
"16777215"
"16777216"
"-1"
".5"
"0.5"
"8.5"
"2147483648"
"1e3"
"N"
"S"
"E"
"W"
DICT

cat >"$build/fuzz_mapini.dict" <<'DICT'
"[Window]"
"[View]"
"x="
"y="
"width="
"height="
"night="
"tiles="
"true"
"false"
"20000"
"100"
"\x0d\x0a"
DICT
cat >"$build/fuzz_tile.dict" <<'DICT'
"\x89PNG\x0d\x0a\x1a\x0a"
"IHDR"
"IDAT"
"IEND"
"\xff\xd8\xff"
"\xff\xc0"
"\x00\x00\x01\x00"
"\x00\x00\x10\x00"
DICT
cat >"$build/fuzz_journal.dict" <<'DICT'
"{\"record\":\"journal\",\"format\":1,\"hunt\":\"030726_090503\",\"time\":\"2026-03-07T09:05:03.000Z\"}"
"{\"record\":\"plot\","
"{\"record\":\"exclude\","
"{\"record\":\"restore\","
"{\"record\":\"track\","
"{\"record\":\"serial\","
"{\"record\":\"exit\","
"\"plot\":"
"\"latitude\":"
"\"longitude\":"
"\"bearing\":"
"\"range_mi\":"
"\"kind\":\"mark\""
"\"hemispheres\":\"SE\""
"\"quality\":"
"\"time\":\"2026-03-07T09:05:04+01:00\""
"\\u0000"
"1e308"
"-0"
"\x0a"
DICT

# No leak scan: the intake's form keeps its state from one input to the
# next, so nearly every input would trigger a full scan and the run would
# slow to a third. A smaller quarantine keeps long runs below libFuzzer's
# memory limit (the default one alone takes the process past 800 MB).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

failed=0
for target in $targets; do
    kind=${target#fuzz_}
    corpus="$build/corpus/$kind"
    log="$build/$target.log"
    mkdir -p "$corpus"
    echo "Fuzzing $kind for $seconds s (log: $log)"
    status=0
    # New inputs go to the first folder; the seeds in fuzz/corpus stay as
    # they are.
    "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -dict="$build/$target.dict" \
        -artifact_prefix="$build/artifacts/$kind-" "$corpus" "fuzz/corpus/$kind" >"$log" 2>&1 || status=$?

    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "  $target: ${execs:-unknown} inputs${rate:+ ($rate per second)}; ${cover:-cov: unknown}; corpus: $(ls "$corpus" | wc -l) inputs"
    if [ "$status" -ne 0 ]; then
        input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
        echo "  CRASH (exit status $status). Input: ${input:-none written}"
        [ -n "$input" ] && [ -f "$input" ] && od -c "$input" | head -n 20
        echo "  Report (full log: $log):"
        grep -E -A40 'ERROR: (AddressSanitizer|libFuzzer)|runtime error|invariant broken|property broken' "$log" | head -n 80
        echo "  Reproduce: $build/$target $input"
        failed=$status
    fi
done
[ "$failed" -eq 0 ] || exit "$failed"
echo "No crash."

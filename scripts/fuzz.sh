#!/bin/sh
# Fuzzes the serial intake and the parsers with libFuzzer: builds
# build-fuzz with clang (the core library instrumented too), runs the
# target for FUZZ_SECONDS (default 60) from a small seed corpus, and says
# how many inputs ran and whether it crashed. Exits non-zero on a crash.
set -eu
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${JOBS:-2}"

# clang 14 and its sanitizer and libFuzzer runtime.
sh scripts/install-deps.sh clang libclang-rt-14-dev

# Coverage and sanitizers for every object of the build, so that the
# fuzzer sees into the core and a fault there stops it.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
out="$build/fuzz"
corpus="$out/corpus"
mkdir -p "$corpus" "$out/artifacts"
echo "Building $out/fuzz_intake"
if ! cmake --build "$build" -j "$jobs" --target fuzz_intake >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "fuzz build failed (log: $out/build.log)" >&2
    exit 1
fi
cr=$(printf '\r')
seed() { printf '%s\r\n' "$2" >"$corpus/seed-$1"; }
seed rmc-checksum '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A'
seed rmc-bare '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W'
seed rmc-gn '$GNRMC,210115.00,A,3425.1100,N,11944.5000,W,28.0,85.2,121226,,,A*59'
seed rmc-edge '$GPRMC,1,A,3425.110,S,17959.999,E,5,359.9,010100,,*26'
seed rmc-void '$GNRMC,001500.00,V,,,,,,,121226,,,N*63'
seed df '%123'
seed plot '@PLOT'
seed second "\$GNRMC,210115.00,A,3425.1100,N,11944.5000,W,28.0,85.2,121226,,,A*59$cr
%304$cr
@PLOT"
cat >"$out/nmea.dict" <<'EOF'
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
EOF

log="$out/fuzz.log"
echo "Fuzzing the serial intake for $seconds s (log: $log)"
status=0
# No leak scan: the form keeps its state from one input to the next, so
# nearly every input would trigger a full scan and the run would slow
# to a third. A smaller quarantine keeps long runs below libFuzzer's
# memory limit (the default one alone takes the process past 800 MB).
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=64}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$out/fuzz_intake" -max_total_time="$seconds" -print_final_stats=1 -dict="$out/nmea.dict" \
    -artifact_prefix="$out/artifacts/" "$corpus" >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
[ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
echo "Executions: ${execs:-unknown}${rate:+ ($rate per second)}; ${cover:-cov: unknown}; corpus: $(ls "$corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "CRASH (exit status $status). Input: ${input:-none written}"
    [ -n "$input" ] && [ -f "$input" ] && od -c "$input" | head -n 20
    echo "Report (full log: $log):"
    grep -E -A40 'ERROR: (AddressSanitizer|libFuzzer)|runtime error|invariant broken' "$log" | head -n 80
    echo "Reproduce: $out/fuzz_intake $input"
    exit "$status"
fi
echo "No crash."

#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of
# them for an equal share of SECONDS (default 60) in all. Exits non-zero
# when a target finds a crash, a leak, an overrun, undefined behaviour or a
# broken invariant; the input that did it is kept in build-fuzz/artifacts/
# and the target's log in build-fuzz/logs/.
# Usage: fuzz.sh [SECONDS [TARGET...]]
set -e
cd "$(dirname "$0")/.."
total=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-arguments_fuzz message_fuzz intake_fuzz spool_line_fuzz proxy_header_fuzz record_row_fuzz metrics_request_fuzz}

sh scripts/deps.sh clang-14 libclang-rt-14-dev
sh scripts/build.sh build-fuzz -DVODU_FUZZ=ON -DVODU_TESTS=OFF \
	-DCMAKE_CXX_COMPILER=clang++-14

dir=build-fuzz
# seeds are made afresh each run; what the fuzzers found stays in corpus/
rm -rf "$dir/seeds"
"$dir/fuzz/make_seeds" "$dir/seeds"
mkdir -p "$dir/artifacts" "$dir/logs"

count=$(echo $targets | wc -w)
each=$(( total / count ))
[ "$each" -ge 1 ] || each=1
passed=0
failed=0
for t in $targets; do
	case $t in
	arguments_fuzz) seeds=arguments maxlen=1024 ;;
	spool_line_fuzz) seeds=spool maxlen=1024 ;;
	proxy_header_fuzz) seeds=proxy maxlen=1100 ;;	# past the 1024 taken
	record_row_fuzz) seeds=record maxlen=1024 ;;
	metrics_request_fuzz) seeds=requests maxlen=4200 ;;	# past the server's 4096
	*) seeds=message maxlen=511 ;;	# what one worker reads at most
	esac
	mkdir -p "$dir/corpus/$t"
	log=$dir/logs/$t.log
	if "$dir/fuzz/$t" -max_total_time="$each" -max_len="$maxlen" \
	    -timeout=10 -print_final_stats=1 \
	    -artifact_prefix="$dir/artifacts/$t-" \
	    "$dir/corpus/$t" "$dir/seeds/$seeds" >"$log" 2>&1; then
		runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
		echo "$t: ${each}s, $runs runs, no finding"
		passed=$((passed + 1))
	else
		echo "$t: FAILED, last lines of $log:"
		tail -n 40 "$log"
		failed=$((failed + 1))
	fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

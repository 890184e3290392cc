#!/bin/bash
# Benchmark of the service against two baselines: a minimal fork-per-
# connection server (the floor of the service's design), built plainly and
# once more linked the way the service is, and a single-process accept loop
# (the machine's limit for one message per connection). The service runs
# with the console, with console and CSV, and with console and CSV and its
# metrics on, scraped once a second during the run, to show what counting
# costs.
#
# Usage: bench/run.sh [ROUNDS [MESSAGES [CONNECTIONS]]]   (9 10000 10)
#
# Builds into build-bench/ (BENCH_BUILD_DIR overrides), then runs everything
# in a private network namespace: per round, each of the servers in
# turn (the order rotates from round to round) gets MESSAGES messages with
# CONNECTIONS connections in flight. Checks that every message was handled
# and prints medians, min to max, and the service's ratios to both
# baselines. Exits non-zero when a run lost a message or had errors.
#
# CONNECTIONS is 10 by default. The listen backlog is the system's largest,
# so more can be asked for; should the accept queue overflow all the same,
# dropped handshakes wait for the one-second SYN retransmission and the
# figures measure that timer instead of the servers: the "listen overflows"
# column shows when it happens.
#
# The service also runs behind a balancer: with --proxy-from=127.0.0.1,
# every connection beginning with a PROXY version 2 header ("service,
# PROXY v2"). VODU_BENCH_COMPARE=PATH adds another build of the service,
# console only, in the same rounds ("compared build"): to tell a change's
# cost from the machine's drift, build main there and compare.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/run.sh
cd "$(dirname "$0")/.."
rounds=${1:-9}
messages=${2:-10000}
connections=${3:-10}
build=${BENCH_BUILD_DIR:-build-bench}

for v in "$rounds" "$messages" "$connections"; do
	case $v in '' | *[!0-9]*) echo "usage: $0 [ROUNDS [MESSAGES [CONNECTIONS]]]" >&2; exit 2 ;; esac
done
if [ "$rounds" -lt 1 ] || [ "$rounds" -gt 50 ]; then
	echo "run.sh: ROUNDS must be 1 to 50" >&2
	exit 2
fi

if [ -z "${VODU_BENCH_INSIDE:-}" ]; then
	sh scripts/deps.sh iproute2 util-linux procps curl
	sh scripts/build.sh "$build" -DVODU_TESTS=OFF -DVODU_BENCH=ON
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$self" "$rounds" \
		"$messages" "$connections"
fi

service=$build/voduvuzazozovartcp
load=$build/bench/vodu_load
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d /tmp/vodu-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export NSTAT_HISTORY=$tmp/nstat.history
results=$tmp/results
: >"$results"
failures=0

configs=(floor linked loop console csv metrics proxy)
[ -n "${VODU_BENCH_COMPARE:-}" ] && configs+=(compare)
declare -A label=(
	[floor]="fork floor"
	[linked]="fork floor, linked"
	[loop]="accept loop"
	[console]="service, console"
	[csv]="service, console+CSV"
	[metrics]="console+CSV+metrics"
	[proxy]="service, PROXY v2"
	[compare]="compared build"
)
metrics_url=http://127.0.0.1:9898/metrics

listening() {
	ss -Hltn 'sport = :8989' | grep -q .
}

# Waits, bounded, until the listener has no worker left, so that every
# output a worker writes after its close is in place; $2 children stay
# (the metrics server).
waitWorkers() {
	local i
	for i in $(seq 200); do
		[ "$(pgrep -c -P "$1")" -le "${2:-0}" ] && return 0
		sleep 0.05
	done
	return 1
}

runOne() {
	local cfg=$1 round=$2 pid line overflows hwm cpu lcpu handled rows=-
	local out=$tmp/out err=$tmp/err csv=$tmp/records.csv

	rm -f "$out" "$err" "$csv"
	case $cfg in
	floor) "$build/bench/bench_fork_floor" >"$out" 2>"$err" & ;;
	linked) "$build/bench/bench_fork_floor_linked" >"$out" 2>"$err" & ;;
	loop) "$build/bench/bench_accept_loop" >"$out" 2>"$err" & ;;
	console) "$service" >"$out" 2>"$err" & ;;
	csv) "$service" --csv-file="$csv" >"$out" 2>"$err" & ;;
	metrics) "$service" --csv-file="$csv" --metrics-listen=127.0.0.1:9898 \
		>"$out" 2>"$err" & ;;
	proxy) "$service" --proxy-from=127.0.0.1 >"$out" 2>"$err" & ;;
	compare) "$VODU_BENCH_COMPARE" >"$out" 2>"$err" & ;;
	esac
	pid=$!
	for _ in $(seq 100); do
		listening && break
		sleep 0.05
	done
	if ! listening; then
		echo "run.sh: ${label[$cfg]} did not start listening" >&2
		cat "$err" >&2
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
		return 1
	fi

	nstat -n
	local scraper= counted=- header=
	if [ "$cfg" = metrics ]; then
		# as Prometheus would, at a much shorter interval; bounded
		for _ in $(seq 300); do
			curl -s -o /dev/null --max-time 5 "$metrics_url"
			sleep 1
		done &
		scraper=$!
	fi
	[ "$cfg" = proxy ] && header=-x
	line=$("$load" -n "$messages" -c "$connections" -t 120 $header) || true
	[ -n "$scraper" ] && { kill "$scraper"; wait "$scraper" 2>/dev/null || true; }
	overflows=$(nstat -az TcpExtListenOverflows | awk '$1 == "TcpExtListenOverflows" { print $2 }')
	local stay=0 server_cpu=0
	[ "$cfg" = metrics ] && stay=1
	waitWorkers "$pid" "$stay" || echo "run.sh: workers of ${label[$cfg]} still running" >&2
	# the metrics server's own time, as it is not reaped before the end
	if [ "$cfg" = metrics ]; then
		server_cpu=$(awk '{ print $14 + $15 }' "/proc/$(pgrep -P "$pid")/stat")
	fi
	hwm=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$pid/status")
	# the counters must agree with what was sent
	[ "$cfg" = metrics ] && counted=$(curl -s --max-time 5 "$metrics_url" |
		awk '$1 == "voduvuzazozovartcp_messages_total{outcome=\"handled\"}" { print $2 }')
	# listener and reaped workers: user and system time, fields 14 to 17
	cpu=$(awk -v n="$messages" -v hz="$hz" -v s="$server_cpu" \
		'{ printf "%.0f", ($14 + $15 + $16 + $17 + s) * 1e6 / hz / n }' "/proc/$pid/stat")
	# the listener alone, where a PROXY header is read
	lcpu=$(awk -v n="$messages" -v hz="$hz" \
		'{ printf "%.1f", ($14 + $15) * 1e6 / hz / n }' "/proc/$pid/stat")
	kill "$pid"
	wait "$pid" 2>/dev/null || true

	# the baselines print nothing: the generator's count is all there is
	handled=-
	case $cfg in
	console | csv | metrics | proxy | compare)
		handled=$(grep -c '^client: received bytes 143 $' "$out" || true) ;;
	esac
	[ "$cfg" = csv ] || [ "$cfg" = metrics ] && rows=$(wc -l <"$csv" 2>/dev/null || echo 0)

	# messages N errors N seconds S per_second R p50_ms A p99_ms B
	local count errors rate p50 p99 ok=ok
	read -r _ count _ errors _ _ _ rate _ p50 _ p99 _ <<<"$line"
	if [ "${count:-0}" != "$messages" ] || [ "$errors" != 0 ] ||
	    { [ "$handled" != - ] && [ "$handled" != "$messages" ]; } ||
	    { [ "$rows" != - ] && [ "$rows" != "$messages" ]; } ||
	    { [ "$counted" != - ] && [ "$counted" != "$messages" ]; } ||
	    [ -s "$err" ]; then
		ok=FAILED
		failures=$((failures + 1))
		head -5 "$err" >&2
	fi
	printf "round %d %-22s %8s msg/s  p50 %6s ms  p99 %6s ms  peak %5s kB  CPU %4s us/msg  handled %s  CSV lines %s  listen overflows %s  %s\n" \
		"$round" "${label[$cfg]}" "${rate:-0}" "$p50" "$p99" "$hwm" "$cpu" \
		"$handled" "$rows" "${overflows:-0}" "$ok"
	[ "$ok" = ok ] && echo "$cfg $rate $p50 $p99 $hwm $cpu $lcpu" >>"$results"
	return 0
}

# median min max of one column of one configuration's results
stats() {
	awk -v c="$1" -v k="$2" '$1 == c { print $k }' "$results" | sort -g |
		awk '{ v[NR] = $1 }
		END {
			m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
			print m, v[1], v[NR]
		}'
}

median() {
	stats "$1" "$2" | awk '{ print $1 }'
}

echo "$rounds rounds, $messages messages each, $connections connections in flight, $(nproc) CPUs"
for round in $(seq "$rounds"); do
	for i in "${!configs[@]}"; do
		runOne "${configs[$(((i + round - 1) % ${#configs[@]}))]}" "$round"
	done
done

echo
echo "Medians (min to max) over $rounds rounds:"
printf "%-22s %-22s %-22s %-22s %-22s %s\n" "" "msg/s" "p50 ms" "p99 ms" \
	"listener peak kB" "server CPU us/msg"
for cfg in "${configs[@]}"; do
	printf "%-22s" "${label[$cfg]}"
	for col in 2 3 4 5 6; do
		case $col in 3 | 4) f=%.2f ;; *) f=%.0f ;; esac
		stats "$cfg" "$col" | awk -v f="$f" '{
			printf(" %-22s", sprintf(f " (" f " to " f ")", $1, $2, $3)) }'
	done
	echo
done

echo
echo "Ratios of medians (msg/s: higher is better; latency and memory: lower is better):"
printf "%-22s" ""
for h in msg/s p50 p99 peak CPU; do
	printf " %-12s %-12s %-12s" "$h floor" "$h linked" "$h loop"
done
echo
for cfg in console csv metrics; do
	printf "%-22s" "${label[$cfg]}"
	for col in 2 3 4 5 6; do
		for base in floor linked loop; do
			awk -v a="$(median "$cfg" "$col")" -v b="$(median "$base" "$col")" \
				'BEGIN { printf(" %-12.2f", b > 0 ? a / b : 0) }'
		done
	done
	echo
done

echo
for base in floor linked; do
	awk -v r="$(median csv 2)" -v fr="$(median $base 2)" \
		-v p="$(median csv 4)" -v fp="$(median $base 4)" -v b="${label[$base]}" 'BEGIN {
		printf "Goal, service with console and CSV against the %s: msg/s %.2f (at least 0.80: %s), p99 %.2f times (at most 2: %s)\n",
			b, r / fr, r / fr >= 0.8 ? "met" : "NOT met", p / fp, p / fp <= 2 ? "met" : "NOT met"
	}'
done
awk -v r="$(median metrics 2)" -v c="$(median csv 2)" \
	-v p="$(median metrics 4)" -v q="$(median csv 4)" \
	-v u="$(median metrics 6)" -v v="$(median csv 6)" 'BEGIN {
	printf "Counters, console+CSV with metrics against without: msg/s %.2f, p99 %.2f, CPU %.2f\n",
		(c > 0 ? r / c : 0), (q > 0 ? p / q : 0), (v > 0 ? u / v : 0)
}'
awk -v r="$(median proxy 2)" -v c="$(median console 2)" \
	-v pc="$(median proxy 6)" -v cc="$(median console 6)" \
	-v pl="$(median proxy 7)" -v cl="$(median console 7)" 'BEGIN {
	printf "PROXY v2 header on every connection against none: msg/s %.2f, server CPU %+d us a connection, listener alone %.1f against %.1f us\n",
		(c > 0 ? r / c : 0), pc - cc, pl, cl
}'
if [ -n "${VODU_BENCH_COMPARE:-}" ]; then
	awk -v r="$(median console 2)" -v c="$(median compare 2)" \
		-v pc="$(median console 6)" -v cc="$(median compare 6)" \
		-v pl="$(median console 7)" -v cl="$(median compare 7)" 'BEGIN {
		printf "This build against the compared one, console: msg/s %.2f, server CPU %+d us a message, listener alone %.1f against %.1f us\n",
			(c > 0 ? r / c : 0), pc - cc, pl, cl
	}'
fi
if [ "$failures" -gt 0 ]; then
	echo "run.sh: $failures runs lost messages or had errors" >&2
	exit 1
fi

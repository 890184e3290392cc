#!/bin/bash
# The database writer (--mysql-batch=N) against the per-message database
# path and against console + CSV alone, on a throwaway MariaDB server with
# its default, durable settings (innodb_flush_log_at_trx_commit=1: every
# commit flushed to disk), on this machine. The console goes to a file.
#
# Per round and per number of connections in flight (8, then 64), each
# configuration in turn gets MESSAGES messages:
#   csv      console + CSV file
#   single   console + CSV file + database, one connection per reading
#   batch-N  console + CSV file + database through the writer, for each N
#            in BATCHES
# and every reading must reach its outputs. For the writer, the readings
# per transaction (its own summary at the stop) show the batch sizes.
#
# Usage: bench/batch.sh [ROUNDS [MESSAGES [BATCHES]]]   (3 5000 "64")
# BENCH_CONFIGS="csv" leaves the per-message database path out.
#
# Builds into build-bench/ (BENCH_BUILD_DIR overrides) and runs in a
# private network namespace. Exits non-zero when a message or a reading
# went missing.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/batch.sh
cd "$(dirname "$0")/.."
rounds=${1:-3}
messages=${2:-5000}
batches=${3:-64}
build=${BENCH_BUILD_DIR:-build-bench}

for v in "$rounds" "$messages" $batches; do
	case $v in '' | *[!0-9]*) echo "usage: $0 [ROUNDS [MESSAGES [BATCHES]]]" >&2; exit 2 ;; esac
done
if [ "$rounds" -lt 1 ] || [ "$rounds" -gt 20 ] || [ "$messages" -lt 1 ] ||
    [ "$messages" -gt 100000 ]; then
	echo "batch.sh: ROUNDS 1 to 20, MESSAGES 1 to 100000" >&2
	exit 2
fi

if [ -z "${VODU_BENCH_INSIDE:-}" ]; then
	sh scripts/deps.sh iproute2 util-linux procps mariadb-server mariadb-client
	sh scripts/build.sh "$build" -DVODU_TESTS=OFF -DVODU_BENCH=ON
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$self" "$rounds" \
		"$messages" "$batches"
fi

PATH=$PATH:/usr/sbin:/sbin
service=$build/voduvuzazozovartcp
load=$build/bench/vodu_load
tmp=$(mktemp -d /tmp/vodu-batch-bench.XXXXXX)
. bench/throwaway_db.sh
trap cleanup EXIT
# durable commits, and room for the per-message path's 64 connections
createDb --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=1 \
	--max-connections=1000
client -e "CREATE USER 'voduvuzazozovar'@'%' IDENTIFIED BY 'bench';
	GRANT INSERT ON wattledger.vavevizevoz TO 'voduvuzazozovar'@'%';
	GRANT SELECT, INSERT, DELETE ON wattledger.vavevizevoz_stored
	    TO 'voduvuzazozovar'@'%'"

rows() {
	client -N wattledger -e "SELECT COUNT(*) FROM vavevizevoz"
}

hz=$(getconf CLK_TCK)
# CPU time of a process so far, user and system, in clock ticks.
cpuOf() {
	awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Idle and all CPU time of the machine so far, in clock ticks.
machineIdle() {
	awk '$1 == "cpu" { print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat
}

# Runs one configuration; prints its line and adds it to the results.
runOne() {
	local cfg=$1 inflight=$2 round=$3 opts=() added csvrows summary=-
	rm -f "$tmp/records.csv"
	case $cfg in
	csv) ;;
	single) opts=(--mysql-host=127.0.0.1 --mysql-pass=bench) ;;
	batch-*) opts=(--mysql-host=127.0.0.1 --mysql-pass=bench
		--mysql-batch="${cfg#batch-}") ;;
	esac
	before=$(rows)
	"$service" --csv-file="$tmp/records.csv" --max-per-source=512 \
		"${opts[@]}" >"$tmp/out" 2>"$tmp/err" &
	svc=$!
	for _ in $(seq 100); do
		ss -Hltn 'sport = :8989' | grep -q . && break
		sleep 0.05
	done
	dbcpu=$(cpuOf "$db")
	read -r idle0 all0 <<<"$(machineIdle)"
	line=$("$load" -n "$messages" -c "$inflight" -t 300)
	dbcpu=$(( $(cpuOf "$db") - dbcpu ))
	read -r idle1 all1 <<<"$(machineIdle)"
	writer=$(sed -n 's/^database writer \([0-9]*\): started.*/\1/p' "$tmp/out" | tail -1)
	wcpu=0
	[ -n "$writer" ] && wcpu=$(cpuOf "$writer")
	kill "$svc"
	wait "$svc" 2>/dev/null || true
	svc=
	read -r _ count _ errors _ _ _ rate _ p50 _ p99 _ <<<"$line"
	added=$(( $(rows) - before ))
	csvrows=$(wc -l <"$tmp/records.csv")
	want=$messages
	[ "$cfg" = csv ] && want=0
	ok=ok
	if [ "$count" != "$messages" ] || [ "$errors" != 0 ] ||
	    [ "$added" != "$want" ] || [ "$csvrows" != "$messages" ] ||
	    [ -s "$tmp/err" ]; then
		ok=FAILED
		failures=$((failures + 1))
		head -3 "$tmp/err" >&2
	fi
	case $cfg in
	batch-*) summary=$(sed -n 's/^database writer [0-9]*: stopped; \([0-9]*\) readings in \([0-9]*\) batches, at most \([0-9]*\) in one$/\1 \2 \3/p' "$tmp/out")
		summary=$(awk '{ printf "%.1f avg, %d max", $1 / $2, $3 }' <<<"$summary") ;;
	esac
	cpu=$(awk -v d="$dbcpu" -v w="$wcpu" -v n="$messages" -v hz="$hz" \
		-v i=$((idle1 - idle0)) -v a=$((all1 - all0)) \
		'BEGIN { printf "server %.0f, writer %.0f us/msg, %.0f%% idle", d * 1e6 / hz / n, w * 1e6 / hz / n, 100 * i / a }')
	printf "%2d in flight  round %d  %-10s %6s msg/s  p50 %6s ms  p99 %6s ms  rows %5s  batch %s  %s  %s\n" \
		"$inflight" "$round" "$cfg" "$rate" "$p50" "$p99" "$added" "$summary" "$cpu" "$ok"
	echo "$inflight $cfg $rate" >>"$tmp/results"
}

failures=0
: >"$tmp/results"
configs=(${BENCH_CONFIGS:-csv single})
for n in $batches; do configs+=("batch-$n"); done
echo "$(nproc) CPUs; $messages messages per run; durable commits"
for inflight in 8 64; do
	for round in $(seq "$rounds"); do
		for cfg in "${configs[@]}"; do
			runOne "$cfg" "$inflight" "$round"
		done
	done
done

echo
echo "medians:"
for inflight in 8 64; do
	base=$(awk -v f="$inflight" '$1 == f && $2 == "csv" { print $3 }' "$tmp/results" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
	for cfg in "${configs[@]}"; do
		awk -v f="$inflight" -v c="$cfg" '$1 == f && $2 == c { print $3 }' "$tmp/results" | sort -n |
			awk -v f="$inflight" -v c="$cfg" -v b="$base" '{ a[NR] = $1 } END {
				m = a[int((NR + 1) / 2)]
				printf "%2d in flight  %-10s %6.0f msg/s  %.2f of console + CSV\n", f, c, m, m / b }'
	done
done
[ "$failures" -eq 0 ]

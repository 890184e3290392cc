#!/bin/bash
# The spool's costs against a throwaway MariaDB server with its default,
# durable settings (every commit flushed to disk), on this machine:
#
#  1. the database path with and without --spool-file= while nothing is
#     spooled (the check for a non-empty spool is one stat per reading),
#     ROUNDS rounds of MESSAGES messages each, alternating;
#  2. the spool rate: SPOOLED readings sent while the server is stopped,
#     each appended and made durable;
#  3. the drain rate: readings per second redelivered once the server is
#     back, one message after the other starting the next drain until the
#     spool is empty.
#
# Usage: bench/spool.sh [ROUNDS [MESSAGES [SPOOLED]]]   (3 2000 5000)
#
# Builds into build-bench/ (BENCH_BUILD_DIR overrides) and runs in a
# private network namespace. Exits non-zero when a message or a reading
# went missing.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/spool.sh
cd "$(dirname "$0")/.."
rounds=${1:-3}
messages=${2:-2000}
spooled=${3:-5000}
build=${BENCH_BUILD_DIR:-build-bench}

for v in "$rounds" "$messages" "$spooled"; do
	case $v in '' | *[!0-9]*) echo "usage: $0 [ROUNDS [MESSAGES [SPOOLED]]]" >&2; exit 2 ;; esac
done
if [ "$rounds" -lt 1 ] || [ "$rounds" -gt 20 ] || [ "$messages" -lt 1 ] ||
    [ "$messages" -gt 100000 ] || [ "$spooled" -lt 1 ] ||
    [ "$spooled" -gt 100000 ]; then
	echo "spool.sh: ROUNDS 1 to 20, MESSAGES and SPOOLED 1 to 100000" >&2
	exit 2
fi

if [ -z "${VODU_BENCH_INSIDE:-}" ]; then
	sh scripts/deps.sh iproute2 util-linux procps mariadb-server mariadb-client
	sh scripts/build.sh "$build" -DVODU_TESTS=OFF -DVODU_BENCH=ON
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$self" "$rounds" \
		"$messages" "$spooled"
fi

PATH=$PATH:/usr/sbin:/sbin
service=$build/voduvuzazozovartcp
load=$build/bench/vodu_load
tmp=$(mktemp -d /tmp/vodu-spool-bench.XXXXXX)
. bench/throwaway_db.sh
trap cleanup EXIT

startService() {
	"$service" --silent --mysql-host=127.0.0.1 --mysql-pass=bench "$@" \
		>"$tmp/out" 2>"$tmp/err" &
	svc=$!
	for _ in $(seq 100); do
		ss -Hltn 'sport = :8989' | grep -q . && return 0
		sleep 0.05
	done
	echo "spool.sh: the service did not start" >&2
	exit 1
}

stopService() {
	for _ in $(seq 200); do
		pgrep -P "$svc" >/dev/null || break
		sleep 0.05
	done
	kill "$svc"
	wait "$svc" 2>/dev/null || true
	svc=
}

rows() {
	client -N wattledger -e "SELECT COUNT(*) FROM vavevizevoz"
}

now() {
	date +%s.%N
}

bufferPool=--innodb-buffer-pool-size=64M
createDb $bufferPool
client -e "CREATE USER 'voduvuzazozovar'@'%' IDENTIFIED BY 'bench';
	GRANT INSERT ON wattledger.vavevizevoz TO 'voduvuzazozovar'@'%'"

failures=0
spool=$tmp/database.spool
echo "$(nproc) CPUs; database path, $messages messages per run, 10 connections in flight:"
for round in $(seq "$rounds"); do
	for mode in without with; do
		opts=
		[ "$mode" = with ] && opts=--spool-file=$spool
		before=$(rows)
		startService $opts
		line=$("$load" -n "$messages" -c 10 -t 300)
		stopService
		read -r _ count _ errors _ _ _ rate _ p50 _ p99 _ <<<"$line"
		added=$(( $(rows) - before ))
		ok=ok
		if [ "$count" != "$messages" ] || [ "$errors" != 0 ] ||
		    [ "$added" != "$messages" ] || [ -s "$tmp/err" ]; then
			ok=FAILED
			failures=$((failures + 1))
		fi
		printf "round %d  %-18s %6s msg/s  p50 %6s ms  p99 %6s ms  rows %s  %s\n" \
			"$round" "$mode spool file" "$rate" "$p50" "$p99" "$added" "$ok"
	done
done

echo
startService --spool-file="$spool"
stopDb
start=$(now)
"$load" -n "$spooled" -c 10 -t 600 >/dev/null
for _ in $(seq 600); do
	pgrep -P "$svc" >/dev/null || break
	sleep 0.05
done
end=$(now)
inspool=$(grep -c '^todo ' "$spool" || true)
awk -v n="$inspool" -v s="$start" -v e="$end" 'BEGIN {
	printf "spooled %d readings while the server was stopped: %.0f readings/s\n",
		n, n / (e - s) }'
[ "$inspool" = "$spooled" ] || { echo "spool.sh: $inspool of $spooled readings in the spool" >&2; failures=$((failures + 1)); }

startDb $bufferPool
before=$(rows)
start=$(now)
kicks=0
while [ -s "$spool" ] && [ "$kicks" -lt $((spooled / 100 + 10)) ]; do
	"$load" -n 1 -c 1 -t 120 >/dev/null
	kicks=$((kicks + 1))
done
end=$(now)
stored=$(( $(rows) - before - kicks ))
awk -v n="$stored" -v k="$kicks" -v s="$start" -v e="$end" 'BEGIN {
	printf "redelivered %d readings in %.2f s with %d messages: %.0f readings/s\n",
		n, e - s, k, n / (e - s) }'
[ "$stored" = "$spooled" ] || { echo "spool.sh: $stored of $spooled readings redelivered" >&2; failures=$((failures + 1)); }
grep '^Redelivered' "$tmp/out" | sed "s#$spool#SPOOL#" | sort | uniq -c
stopService
[ "$failures" -eq 0 ]

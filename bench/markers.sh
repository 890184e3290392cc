#!/bin/bash
# What the database server itself spends per reading on the transactions
# of the database writer, without the service: the same multi-row INSERT
# of N readings per transaction, sent by the mariadb client as one
# multi-statement query per transaction, in three shapes:
#   rows        START TRANSACTION; INSERT rows; COMMIT
#   per-reading the same with one marker row per reading inserted, and the
#               previous transaction's marker rows deleted (the writer's
#               first design)
#   per-batch   the same with one marker row per transaction, holding its
#               readings' keys, and the previous one deleted (the writer's
#               design now)
# The server's CPU time comes from /proc; durable commits
# (innodb_flush_log_at_trx_commit=1) on a throw-away server.
#
# Usage: bench/markers.sh [ROUNDS [TRANSACTIONS [SIZES]]]   (3 300 "3 16 64")
# Runs in a private network namespace; needs root.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/markers.sh
cd "$(dirname "$0")/.."
rounds=${1:-3}
transactions=${2:-300}
sizes=${3:-3 16 64}

for v in "$rounds" "$transactions" $sizes; do
	case $v in '' | *[!0-9]*) echo "usage: $0 [ROUNDS [TRANSACTIONS [SIZES]]]" >&2; exit 2 ;; esac
done
if [ "$rounds" -lt 1 ] || [ "$rounds" -gt 20 ] || [ "$transactions" -lt 1 ] ||
    [ "$transactions" -gt 10000 ]; then
	echo "markers.sh: ROUNDS 1 to 20, TRANSACTIONS 1 to 10000" >&2
	exit 2
fi
for n in $sizes; do
	if [ "$n" -lt 1 ] || [ "$n" -gt 10000 ]; then
		echo "markers.sh: SIZES 1 to 10000" >&2
		exit 2
	fi
done

if [ -z "${VODU_BENCH_INSIDE:-}" ]; then
	sh scripts/deps.sh iproute2 util-linux mariadb-server mariadb-client
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$self" "$rounds" \
		"$transactions" "$sizes"
fi

PATH=$PATH:/usr/sbin:/sbin
tmp=$(mktemp -d /tmp/vodu-markers-bench.XXXXXX)
. bench/throwaway_db.sh
trap cleanup EXIT
createDb --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=1

# The SQL of one run: TRANSACTIONS transactions of N readings each in the
# given shape, with keys and ids that differ from every other run's.
sqlFor() {
	awk -v shape="$1" -v t="$2" -v n="$3" -v run="$4" 'BEGIN {
		srand(run)
		cols = "`inverterid`,`moment`,`temperature`,`p_today`,`p_total`," \
		    "`h_total`,`pv1_u`,`pv1_i`,`pv2_u`,`pv2_i`,`pv3_u`,`pv3_i`," \
		    "`ac1_u`,`ac1_i`,`ac1_f`,`ac1_p`,`ac2_u`,`ac2_i`,`ac2_f`," \
		    "`ac2_p`,`ac3_u`,`ac3_i`,`ac3_f`,`ac3_p`"
		print "DELIMITER $$"
		for (b = 0; b < t; b++) {
			q = "START TRANSACTION"
			if (b > 0 && shape == "per-reading")
				q = q ";DELETE FROM `vavevizevoz_stored` WHERE `batch_key` IN (" prev ")"
			if (b > 0 && shape == "per-batch")
				q = q ";DELETE FROM `vavevizevoz_stored` WHERE `batch_key` = " first
			rows = ""; keys = ""; markers = ""
			for (i = 0; i < n; i++) {
				k = run * 100000000 + b * 10000 + i + 1
				v = ""
				for (f = 0; f < 22; f++)
					v = v sprintf(",%d.%d00000", int(rand() * 300), int(rand() * 10))
				rows = rows (i ? "," : "") sprintf("(\x27INV%05d\x27,FROM_UNIXTIME(%d)%s)", k % 100, 1700000000 + k % 100000000, v)
				keys = keys (i ? "," : "") k
				markers = markers (i ? "," : "") "(" k ",\x27" k "\x27)"
			}
			q = q ";INSERT INTO `vavevizevoz` (" cols ") VALUES " rows
			if (shape == "per-reading")
				q = q ";INSERT INTO `vavevizevoz_stored` (`batch_key`,`reading_keys`) VALUES " markers
			if (shape == "per-batch")
				q = q ";INSERT INTO `vavevizevoz_stored` (`batch_key`,`reading_keys`) VALUES (" run * 100000000 + b * 10000 + 1 ",\x27" keys "\x27)"
			print q ";COMMIT$$"
			prev = keys
			first = run * 100000000 + b * 10000 + 1
		}
	}'
}

hz=$(getconf CLK_TCK)
run=0
echo "$(nproc) CPUs; $transactions transactions per run; durable commits"
for n in $sizes; do
	for round in $(seq "$rounds"); do
		for shape in rows per-reading per-batch; do
			run=$((run + 1))
			sqlFor "$shape" "$transactions" "$n" "$run" >"$tmp/run.sql"
			cpu0=$(awk '{ print $14 + $15 }' "/proc/$db/stat")
			t0=$(date +%s%N)
			client wattledger <"$tmp/run.sql"
			t1=$(date +%s%N)
			cpu1=$(awk '{ print $14 + $15 }' "/proc/$db/stat")
			awk -v n="$n" -v r="$round" -v s="$shape" -v c=$((cpu1 - cpu0)) \
			    -v w=$((t1 - t0)) -v hz="$hz" -v t="$transactions" 'BEGIN {
				printf "%5d a transaction  round %d  %-12s server %4.0f us of CPU per reading, %5.0f us per transaction\n",
				    n, r, s, c * 1e6 / hz / (n * t), w / 1000 / t }'
		done
	done
done

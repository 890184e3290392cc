#!/bin/bash
# How long voduvuzazozovartcp-report takes for one page, against a
# throwaway MariaDB server on this machine whose table holds INVERTERS
# inverters sending every minute for DAYS days (365 and 50: about 26
# million rows), filled day by day in time order, as the service fills it.
#
# The page is timed (wall clock and peak memory, /usr/bin/time) RUNS
# times for the newest day and for a day in the middle, once the table
# holds 30 days and again once it holds them all: the figures should not
# grow with the table. At the end the newest 30 days are written out as the
# service's CSV file would hold them, and the page of the newest day is
# timed from that file, with --day= (one pass) and without (two passes):
# a CSV file has no index, so that time grows with the file.
#
# Usage: bench/report.sh [DAYS [INVERTERS [RUNS]]]   (365 50 3)
#
# Builds into build-bench/ (BENCH_BUILD_DIR overrides) and runs in a
# private network namespace. Needs about 5 GB of disk below /tmp for the
# full table.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/report.sh
cd "$(dirname "$0")/.."
days=${1:-365}
inverters=${2:-50}
runs=${3:-3}
build=${BENCH_BUILD_DIR:-build-bench}

for v in "$days" "$inverters" "$runs"; do
	case $v in '' | *[!0-9]*) echo "usage: $0 [DAYS [INVERTERS [RUNS]]]" >&2; exit 2 ;; esac
done
if [ "$days" -lt 30 ] || [ "$days" -gt 730 ] || [ "$inverters" -lt 1 ] ||
    [ "$inverters" -gt 500 ] || [ "$runs" -lt 1 ] || [ "$runs" -gt 20 ]; then
	echo "report.sh: DAYS 30 to 730, INVERTERS 1 to 500, RUNS 1 to 20" >&2
	exit 2
fi

if [ -z "${VODU_BENCH_INSIDE:-}" ]; then
	sh scripts/deps.sh iproute2 util-linux time mariadb-server mariadb-client
	sh scripts/build.sh "$build" -DVODU_TESTS=OFF -DVODU_BENCH=ON
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$self" "$days" \
		"$inverters" "$runs"
fi

PATH=$PATH:/usr/sbin:/sbin
report=$build/voduvuzazozovartcp-report
tmp=$(mktemp -d /tmp/vodu-report-bench.XXXXXX)
. bench/throwaway_db.sh
cleanup() {
	[ -n "$db" ] && kill "$db" 2>/dev/null && wait "$db" 2>/dev/null
	rm -rf "$tmp"
}
trap cleanup EXIT

# a small server's settings: the table is many times the buffer pool
createDb --innodb-buffer-pool-size=256M --innodb-log-file-size=512M \
	--innodb-flush-log-at-trx-commit=2
client -e "CREATE USER 'dashboard'@'%' IDENTIFIED BY 'bench';
	GRANT SELECT ON wattledger.vavevizevoz TO 'dashboard'@'%'"

first=2025-01-01
# One day of every inverter, minute by minute in time order. The power
# follows the sun from 06:00 to 20:00 and p_today is its integral
# (hundredths of a kWh are 600 W-minutes); peaks differ per inverter.
fillDay() {
	client wattledger -e "
	INSERT INTO vavevizevoz (inverterid, moment, temperature, p_today,
		p_total, h_total, pv1_u, pv1_i, pv2_u, pv2_i, pv3_u, pv3_i,
		ac1_u, ac1_i, ac1_f, ac1_p, ac2_u, ac2_i, ac2_f, ac2_p,
		ac3_u, ac3_i, ac3_f, ac3_p)
	SELECT id, moment, 25.0, today, 10000.0, 1000,
		300.0, 4.0, 300.0, 4.0, 0.0, 0.0,
		230.0, 3.4, 50.00, w DIV 3, 230.0, 3.4, 50.00, w DIV 3,
		230.0, 3.4, 50.00, w - 2 * (w DIV 3)
	FROM (SELECT CONCAT('INV-', LPAD(i.seq, 4, '0')) AS id,
		'$first' + INTERVAL $1 DAY + INTERVAL m.seq MINUTE AS moment,
		ROUND((2000 + 20 * i.seq) * 840 / (600 * PI()) *
			(1 - COS(PI() * LEAST(GREATEST(CAST(m.seq AS SIGNED) - 360, 0), 840) / 840))) / 100
			AS today,
		ROUND((2000 + 20 * i.seq) *
			GREATEST(SIN(PI() * (CAST(m.seq AS SIGNED) - 360) / 840), 0)) AS w,
		m.seq AS minute, i.seq AS inverter
		FROM seq_0_to_1439 AS m JOIN seq_1_to_$inverters AS i) AS r
	ORDER BY minute, inverter"
}

# timeDay DAY-NUMBER LABEL: RUNS pages of that day, wall clock and memory
timeDay() {
	local day
	day=$(date -d "$first + $1 days" +%F)
	for run in $(seq "$runs"); do
		/usr/bin/time -f "%e %M" -o "$tmp/time" "$report" \
			--mysql-host=127.0.0.1 --mysql-pass=bench --day="$day" \
			--output="$tmp/page.html" 2>>"$tmp/report.err"
		read -r secs kb <"$tmp/time"
		printf '  %-34s run %d: %5.2f s, %6d KB peak memory\n' \
			"$2 ($day)" "$run" "$secs" "$kb"
	done
	grep -c '<g class="curve' "$tmp/page.html" >"$tmp/curves"
	[ "$(cat "$tmp/curves")" -eq "$inverters" ] || {
		echo "report.sh: the page of $day has $(cat "$tmp/curves") curves" >&2
		exit 1
	}
}

echo "$(nproc) CPUs; $inverters inverters, one reading a minute each"
start=$(date +%s)
for d in $(seq 0 $((days - 1))); do
	fillDay "$d"
	if [ "$d" -eq 29 ] || [ "$d" -eq $((days - 1)) ]; then
		rows=$(client -N wattledger -e "SELECT COUNT(*) FROM vavevizevoz")
		echo "table of $((d + 1)) days, $rows rows (filled in $(( $(date +%s) - start )) s):"
		timeDay "$d" "newest day"
		timeDay $(( (d + 1) / 2 )) "a day in the middle"
	fi
done
# the newest 30 days as record lines: six decimals as the service writes
# them, from the table's DECIMALs
csv=$tmp/readings.csv
to6() { echo "CONCAT($1, '$(printf '%0*d' "$2" 0)')"; }
columns="moment, inverterid, $(to6 temperature 5), $(to6 p_today 4), $(to6 p_total 5), h_total"
for n in 1 2 3; do
	columns="$columns, $(to6 pv${n}_u 5), $(to6 pv${n}_i 5)"
done
for n in 1 2 3; do
	columns="$columns, $(to6 ac${n}_u 5), $(to6 ac${n}_i 5), $(to6 ac${n}_f 4), ac${n}_p"
done
newest=$(date -d "$first + $((days - 1)) days" +%F)
client -N -B -r wattledger -e "SELECT CONCAT_WS(',', $columns)
	FROM vavevizevoz WHERE moment >= '$newest' - INTERVAL 29 DAY
	ORDER BY moment, inverterid" >"$csv"
echo "CSV file of the newest 30 days, $(wc -l <"$csv") lines, $(du -h "$csv" | cut -f1):"
for day in "--day=$newest" ""; do
	for run in $(seq "$runs"); do
		/usr/bin/time -f "%e %M" -o "$tmp/time" "$report" --csv-file="$csv" \
			$day --output="$tmp/page-csv.html" 2>>"$tmp/report.err"
		read -r secs kb <"$tmp/time"
		printf '  %-34s run %d: %5.2f s, %6d KB peak memory\n' \
			"${day:-without --day=}" "$run" "$secs" "$kb"
	done
done
"$report" --mysql-host=127.0.0.1 --mysql-pass=bench --day="$newest" \
	--output="$tmp/page.html"
cmp -s "$tmp/page.html" "$tmp/page-csv.html" || {
	echo "report.sh: the pages from the table and the CSV file differ" >&2
	exit 1
}
echo "how the report reads the table:"
client wattledger -e "EXPLAIN SELECT inverterid, MAX(moment) FROM vavevizevoz
	GROUP BY inverterid\G" | grep -e 'key:' -e 'rows:' -e 'Extra:' | sed 's/^ */  /'
client wattledger -e "EXPLAIN SELECT moment, p_today, ac1_p + ac2_p + ac3_p
	FROM vavevizevoz WHERE inverterid = 'INV-0001' AND moment BETWEEN
	'$first 00:00:00' AND '$first 23:59:59'\G" |
	grep -e 'key:' -e 'rows:' -e 'Extra:' | sed 's/^ */  /'
du -sh "$tmp/data" | awk '{ print "data directory: " $1 }'
[ -s "$tmp/report.err" ] && { echo "report.sh: the report complained:" >&2; cat "$tmp/report.err" >&2; exit 1; }
exit 0

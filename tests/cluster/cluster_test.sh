#!/bin/bash
# Usage: cluster_test.sh BUILD_DIR SOURCE_DIR
#
# The cluster of deploy/cluster/ on one machine: three Galera nodes (the
# first one bootstrapped, the others joining by full state transfer),
# HAProxy with the shipped configuration in front of them and of two
# service instances, each instance with a spool of its own. A stream of
# readings, each with an id of its own, goes at a steady rate through
# HAProxy while the node that takes the writes hangs for a second and is
# killed with SIGKILL, one instance is stopped with SIGTERM and started
# again, and the killed node is recovered and rejoins. At the end every
# reading must be in the table exactly once on every node, every sender
# must have succeeded, and both spools must be empty once each instance
# has taken one last message. Prints the figures of the run.
#
# Installs its packages first, then runs itself again inside a private
# network namespace (tests/netns.sh), where every part listens on its own
# loopback address (the example addresses 192.0.2.x of the shipped files
# become 127.0.0.x), and in a process namespace of its own. Runs as root;
# the database nodes run as the mysql user, HAProxy as the haproxy user.
#
# VODU_CLUSTER_READINGS and VODU_CLUSTER_RATE change the stream (2400
# readings, 50 a second), VODU_CLUSTER_LOAD and
# VODU_CLUSTER_LOAD_CONNECTIONS the full load (4000 messages, 16 in
# flight); VODU_CLUSTER_KEEP=1 keeps the files of a run that passed.
set -u
build=$(cd "$1" && pwd) || exit 1
src=$(cd "$2" && pwd) || exit 1

if [ "${VODU_CLUSTER_INSIDE:-}" != 1 ]; then
	if [ "$(id -u)" != 0 ]; then
		echo "FAIL: the cluster test must run as root" >&2
		exit 1
	fi
	sh "$src/scripts/deps.sh" haproxy galera-4 mariadb-server \
	    mariadb-client rsync socat iproute2 util-linux || exit 1
	# and a process namespace of its own, whose processes all end with
	# the test, even when it is killed
	VODU_CLUSTER_INSIDE=1 exec sh "$src/tests/netns.sh" \
	    unshare --pid --fork --kill-child --mount-proc \
	    bash "$0" "$build" "$src"
fi

. "$src/tests/cluster/processes.sh"
. "$src/tests/cluster/galera.sh"
. "$src/tests/cluster/stream.sh"

readings=${VODU_CLUSTER_READINGS:-2400}   # each with an id of its own
rate=${VODU_CLUSTER_RATE:-50}             # readings a second
front=127.0.0.10                          # the balancer
service_pass=cluster-test-service
check_pass=cluster-test-check

# Data directories must be reachable by the mysql user, whatever the mode
# of the folder the checkout sits in.
tmp=$(mktemp -d /tmp/vodu-cluster.XXXXXX) || exit 1
chmod 755 "$tmp"
mkdir "$tmp/haproxy" "$tmp/stream" "$tmp/svc1" "$tmp/svc2"
trap 'fail "interrupted"; finish' INT TERM

# On separate machines the nodes see their clients (HAProxy and its check)
# come from the balancer's address, which the accounts name: here too.
routes_from_balancer() {
	local n
	for n in 1 2 3; do
		ip route add local "$(node_addr "$n")/32" dev lo src "$front" \
		    table local || { fail "ip route add failed"; return 1; }
	done
}

# --- the database: node 1 bootstrapped, the table and the accounts
# (replicated to the others), then the two others join
setup_database() {
	local n
	for n in 1 2 3; do
		node_prepare "$n" || return 1
	done
	node_start 1 --wsrep-new-cluster || return 1
	node_sql 1 --execute="CREATE DATABASE wattledger" &&
	    node_sql 1 wattledger <"$src/sql/vavevizevoz.sql" &&
	    node_sql 1 --execute="
		CREATE USER 'voduvuzazozovar'@'$front' IDENTIFIED BY '$service_pass';
		GRANT INSERT ON wattledger.vavevizevoz TO 'voduvuzazozovar'@'$front';
		GRANT SELECT, INSERT, DELETE ON wattledger.vavevizevoz_stored
		    TO 'voduvuzazozovar'@'$front';
		CREATE USER 'haproxy_check'@'$front' IDENTIFIED BY '$check_pass';" ||
	    { fail "could not create the database and its accounts"; return 1; }
	for n in 2 3; do
		node_start "$n" || return 1
	done
	[ "$(node_status 1 wsrep_cluster_size)" = 3 ] ||
		{ fail "the cluster has not three nodes"; return 1; }
	note "three database nodes synced"
}

# --- HAProxy with the shipped configuration and check
haproxy_sql() {
	mariadb --no-defaults --host="$front" --port=3306 --user=haproxy_check \
	    --password="$check_pass" --batch --skip-column-names \
	    --connect-timeout=5 "$@"
}

# admin COMMAND: a command on HAProxy's administration socket.
admin() {
	echo "$1" | socat -t 5 - "UNIX-CONNECT:$tmp/haproxy/admin.sock" 2>/dev/null
}

# server_up BACKEND/SERVER: true when HAProxy sends connections to it.
server_up() {
	admin "show stat" | awk -F , -v px="${1%/*}" -v sv="${1#*/}" '
	    $1 == px && $2 == sv { found = 1; up = ($18 == "UP") }
	    END { exit !(found && up) }'
}

wait_server_up() {
	local i
	for ((i = 0; i < $2 * 10; i++)); do
		server_up "$1" && return 0
		sleep 0.1
	done
	fail "HAProxy did not see $1 up within $2 s"
	return 1
}

setup_haproxy() {
	local cfg=$tmp/haproxy/haproxy.cfg
	sed -e 's/192\.0\.2\./127.0.0./g' \
	    -e "s#/run/haproxy/admin.sock#$tmp/haproxy/admin.sock#" \
	    -e "s#/etc/haproxy/galera-check#$tmp/haproxy/galera-check#" \
	    -e 's#^\(\s*log\) /dev/log#\1 stdout format timed#' \
	    "$src/deploy/cluster/haproxy.cfg" >"$cfg"
	grep -q "$tmp/haproxy/admin.sock" "$cfg" &&
	    grep -q "command $tmp/haproxy/galera-check" "$cfg" &&
	    grep -q 'log stdout' "$cfg" ||
	    { fail "haproxy.cfg: a line the test adapts has moved"; return 1; }
	sed -e "s#/etc/haproxy/galera-check.cnf#$tmp/haproxy/galera-check.cnf#" \
	    "$src/deploy/cluster/galera-check" >"$tmp/haproxy/galera-check"
	printf '[client]\nuser=haproxy_check\npassword=%s\n' "$check_pass" \
	    >"$tmp/haproxy/galera-check.cnf"
	chmod 755 "$tmp/haproxy/galera-check"
	chgrp haproxy "$tmp/haproxy/galera-check.cnf"
	chmod 640 "$tmp/haproxy/galera-check.cnf"
	haproxy -c -q -f "$cfg" ||
		{ fail "HAProxy refuses its configuration"; return 1; }
	# its log to haproxy.log, its warnings (the same again) to stderr.log
	start haproxy "$tmp/haproxy/haproxy.log" \
	    sh -c 'exec haproxy -db -f "$1" 2>>"$2"' haproxy "$cfg" \
	    "$tmp/haproxy/stderr.log"
	wait_server_up galera/db1 20 || return 1
	[ "$(haproxy_sql --execute='SELECT @@wsrep_node_name')" = db1 ] ||
		{ fail "the database address does not lead to db1"; return 1; }
	note "HAProxy sends the writes to db1"
}

# --- the service instances, on 127.0.0.21 and 127.0.0.22
svc_addr() { echo "127.0.0.2$1"; }

# The options of instance N, as deploy/cluster/README.md gives them, with
# the database writer the unit turns on (VODU_CLUSTER_BATCH=0: without it).
batch=${VODU_CLUSTER_BATCH:-512}
svc_options() {
	echo "--listen=$(svc_addr "$1") --spool-file=$tmp/svc$1/spool" \
	    "--mysql-batch=$batch" \
	    "--max-workers=512 --proxy-from=$front --mysql-host=$front" \
	    "--mysql-pass=$service_pass --silent"
}

svc_start() {
	local n=$1 i
	# shellcheck disable=SC2046
	(cd "$tmp/svc$n" && exec "$build/voduvuzazozovartcp" $(svc_options "$n")) \
	    >>"$tmp/svc$n/out.log" 2>>"$tmp/svc$n/err.log" &
	pid_of[svc$n]=$!
	for ((i = 0; i < 100; i++)); do
		ss -Hltn "src $(svc_addr "$n"):8989" | grep -q . && return 0
		running "svc$n" || break
		sleep 0.1
	done
	fail "service instance svc$n is not listening"
	return 1
}

setup_services() {
	# the check an operator runs first: the database takes an insert
	# through the balancer, the spool can be written, the address is free
	# shellcheck disable=SC2046
	"$build/voduvuzazozovartcp" $(svc_options 1) --check \
	    >"$tmp/svc1/check.log" 2>&1 ||
		{ fail "--check failed: $(cat "$tmp/svc1/check.log")"; return 1; }
	svc_start 1 && svc_start 2 || return 1
	wait_server_up service/svc1 40 && wait_server_up service/svc2 40
}

# --- what happens during the stream: at SECONDS from its start
at() {
	local due=$((stream_start_us + $1 * 1000000)) now=${EPOCHREALTIME/./}
	[ "$now" -lt "$due" ] || return 0
	sleep "$(((due - now) / 1000000)).$(printf '%06d' $(((due - now) % 1000000)))"
}

kill_writer() {
	writer=$(haproxy_sql --execute='SELECT @@wsrep_node_name')
	case "$writer" in
	db[123]) ;;
	*) fail "no writing node found through HAProxy ('$writer')"; return 1 ;;
	esac
	peak_of_killed=$(awk '/^VmHWM/ { print $2 }' "/proc/${pid_of[$writer]}/status")
	note "the writing node $writer hangs (SIGSTOP) for a second, then is killed (SIGKILL)"
	kill -STOP "${pid_of[$writer]}"
	sleep 1
	# (the shell's own line about the killed job is not wanted)
	{ kill -KILL "${pid_of[$writer]}"; wait_gone "$writer" 10; } 2>/dev/null
	failover_writer=$(haproxy_sql --execute='SELECT @@wsrep_node_name')
	case "$failover_writer" in
	db[123]) [ "$failover_writer" != "$writer" ] && return 0 ;;
	esac
	fail "the writes did not move from $writer to another node ('$failover_writer')"
	return 1
}

restart_instance() {
	note "svc1 stops (SIGTERM)"
	stop svc1 120 || return 1
	[ "$gone_status" = 0 ] ||
		fail "svc1 ended with status $gone_status after SIGTERM, not 0"
	sleep 1
	svc_start 1 || return 1
	note "svc1 started again"
}

rejoin_writer() {
	local n=${writer#db}
	note "$writer recovers and rejoins"
	node_recover_start "$n" || return 1
	grep -q "IST received" "$tmp/$writer/error.log" ||
		fail "$writer did not rejoin by incremental state transfer"
	note "$writer synced again"
	wait_server_up "galera/$writer" 20 || return 1
	now_writer=$(haproxy_sql --execute='SELECT @@wsrep_node_name')
	[ "$now_writer" = "$failover_writer" ] ||
		fail "the writes moved from $failover_writer to '$now_writer' once $writer was up again"
	note "HAProxy sees $writer up; the writes stay with $now_writer"
}

scenario() {
	at 8 && kill_writer || return 1
	at 18 && restart_instance || return 1
	at 28 && rejoin_writer || return 1
}

# --- the outcome
# The last message to each instance, straight to its address: a successful
# insert makes the instance deliver what is left in its spool.
last_messages() {
	local n
	for n in 1 2; do
		"$build/voduvuzazozovartcp-send" --host "$(svc_addr "$n")" \
		    --id "LAST-$n" >/dev/null ||
			fail "the last message to svc$n failed"
	done
	for n in 1 2; do
		[ ! -s "$tmp/svc$n/spool" ] ||
			fail "the spool of svc$n still holds $(wc -l <"$tmp/svc$n/spool") lines"
	done
}

# Every reading of the stream in the table exactly once on every node, the
# full load's readings (all with the sample id) counted, and the same rows
# on every node.
check_table() {
	local n k expected=$tmp/expected.txt sum first= loaded
	{ for ((k = 1; k <= readings; k++)); do reading_id "$k"; done
	  echo LAST-1; echo LAST-2; } | sort >"$expected"
	for n in 1 2 3; do
		[ "$(node_status "$n" wsrep_local_state_comment)" = Synced ] ||
			fail "db$n is not synced at the end"
		node_sql "$n" --execute="SET SESSION wsrep_sync_wait = 1;
		    SELECT inverterid FROM wattledger.vavevizevoz
		    WHERE inverterid <> '$load_id'" | sort >"$tmp/db$n/ids.txt"
		if ! cmp -s "$expected" "$tmp/db$n/ids.txt"; then
			fail "db$n: the table is not every reading once" \
			    "($(wc -l <"$tmp/db$n/ids.txt") rows);" \
			    "missing (<) and extra (>):"
			diff "$expected" "$tmp/db$n/ids.txt" | grep '^[<>]' | head >&2
		fi
		loaded=$(node_sql "$n" --execute="SELECT COUNT(*)
		    FROM wattledger.vavevizevoz WHERE inverterid = '$load_id'")
		[ "$loaded" = "$load_count" ] ||
			fail "db$n: $loaded rows of the full load, not $load_count"
		sum=$(node_sql "$n" --execute="SET SESSION wsrep_sync_wait = 1;
		    SELECT * FROM wattledger.vavevizevoz ORDER BY id" | md5sum)
		[ -z "$first" ] && first=$sum
		[ "$sum" = "$first" ] || fail "db$n holds other rows than db1"
	done
}

# The benchmark's load generator through the balancer, as fast as the
# cluster takes it: its messages all carry the sample id INV-0001.
load_id=INV-0001
load_count=${VODU_CLUSTER_LOAD:-4000}
load_connections=${VODU_CLUSTER_LOAD_CONNECTIONS:-16}
full_load() {
	local load=$build/bench/vodu_load n before=() writers=
	[ -x "$load" ] ||
		{ fail "no $load (the build needs VODU_BENCH=ON)"; return 1; }
	note "full load: $load_count messages, $load_connections in flight"
	for n in 1 2 3; do before[n]=$(node_status "$n" wsrep_replicated); done
	full_load_result=$("$load" -a "$front" \
	    -n "$load_count" -c "$load_connections" -t 120 2>"$tmp/stream/load.err")
	case "$full_load_result" in
	*" errors 0 "*) ;;
	*) fail "full load: $full_load_result $(head -n 3 "$tmp/stream/load.err")" ;;
	esac
	# one writer at a time: a single node replicated writes of its own
	for n in 1 2 3; do
		[ "$(node_status "$n" wsrep_replicated)" = "${before[n]}" ] ||
			writers="$writers db$n"
	done
	[ "$writers" = " $now_writer" ] ||
		fail "the full load was written through$writers, not through $now_writer alone"
}

# What went through the spools: every "Reading ID spooled to" line of the
# instances, and the readings their drains redelivered (a spooled copy of
# a reading whose batch was committed after all counts as redelivered:
# its key is found). And the batches whose COMMIT answer was lost and that
# a lookup found stored.
check_spools() {
	awk '
	/^Reading .* spooled to / { spooled++ }
	/^Redelivered [0-9]+ spooled readings from / { redelivered += $2 }
	/ readings were found stored$/ { found++ }
	END { print spooled + 0, redelivered + 0, found + 0 }' \
	    "$tmp"/svc[12]/out.log >"$tmp/spool_tally.txt"
	read -r spooled redelivered found_stored <"$tmp/spool_tally.txt"
	[ "$spooled" = "$redelivered" ] ||
		fail "$spooled readings spooled, $redelivered redelivered"
	if grep -h -e ' lost: ' "$tmp"/svc[12]/err.log >&2; then
		fail "an instance lost readings"
	fi
}

# HAProxy names every sender in a PROXY header: the instances' connection
# lines show the senders' address (all run on 127.0.0.1 here), never the
# balancer's, whose checks print nothing, and no header was refused.
check_addresses() {
	local n senders=0 balancer=0 refused
	for n in 1 2; do
		senders=$((senders + $(grep -c -x \
		    'server: get connection from 127.0.0.1' "$tmp/svc$n/out.log")))
		balancer=$((balancer + $(grep -c -x \
		    "server: get connection from $front" "$tmp/svc$n/out.log")))
	done
	[ "$senders" -ge $((readings + load_count + 2)) ] ||
		fail "the instances named the senders' address $senders times," \
		    "not once for each of the $((readings + load_count + 2)) messages"
	[ "$balancer" = 0 ] ||
		fail "the instances named the balancer's address $balancer times"
	refused=$(grep -h -e ' closed, .*PROXY' "$tmp"/svc[12]/err.log)
	[ -z "$refused" ] || fail "PROXY headers refused: $(echo "$refused" | head -n 3)"
}

report() {
	local peak=0 name kb ticks ms s
	echo "---- figures"
	stream_figures "$readings"
	echo "full load through the cluster: $full_load_result"
	echo "readings that went through a spool: $spooled, all redelivered;" \
	    "batches found stored after a lost COMMIT answer: $found_stored;" \
	    "none stored twice"
	echo "connections without a message (HAProxy's checks) that the" \
	    "instances handled: $(cat "$tmp"/svc[12]/out.log "$tmp"/svc[12]/err.log |
	    grep -c -e '^client: received bytes 0 ' -e '^recv: ')"
	# the database checks are HAProxy's only child processes: three
	# nodes, one check a second each
	ticks=$(getconf CLK_TCK)
	# shellcheck disable=SC2046
	set -- $(cut -d ' ' -f 14-17,22 "/proc/${pid_of[haproxy]}/stat")
	ms=$((($3 + $4) * 1000 / ticks))
	s=$(($(cut -d . -f 1 /proc/uptime) - $5 / ticks))
	echo "CPU of the database checks: $ms ms in $s s, about $((ms / (3 * s))) ms a check;" \
	    "HAProxy itself: $((($1 + $2) * 1000 / ticks)) ms"
	for name in db1 db2 db3 haproxy svc1 svc2; do
		running "$name" || continue
		kb=$(awk '/^VmHWM/ { print $2 }' "/proc/${pid_of[$name]}/status")
		peak=$((peak + kb))
	done
	echo "peak memory of the nodes, HAProxy and the listeners: $((peak / 1024)) MB" \
	    "(killed node before its kill: $((${peak_of_killed:-0} / 1024)) MB)"
}

for option in --listen= --spool-file= --max-workers= --proxy-from= \
    --mysql-batch=; do
	grep -q -a -e "$option" "$build/voduvuzazozovartcp" ||
		{ fail "the service in $build has no $option"; finish; }
done
routes_from_balancer && setup_database && setup_haproxy && setup_services || finish
note "stream of $readings readings at $rate a second through $front:8989"
stream_start_us=${EPOCHREALTIME/./}
stream "$readings" "$rate" &
pid_of[stream]=$!
scenario
wait_gone stream 120 || fail "the stream did not end in time"
note "stream done"
check_senders "$readings"
full_load
last_messages
check_spools
check_table
check_addresses
report
finish

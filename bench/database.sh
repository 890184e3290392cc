# A throwaway MariaDB server for the benchmarks, sourced by spool.sh and
# batch.sh: its data, socket and logs in $tmp, its pid in $db. The server
# keeps its default, durable settings (every commit flushed to disk).
PATH=$PATH:/usr/sbin:/sbin
db=
svc=
root=
[ "$(id -u)" = 0 ] && root=--user=root

# enterNamespace SCRIPT ARG...: outside, installs the packages, builds
# into $build and runs SCRIPT again in a private network namespace.
enterNamespace() {
	[ -n "${VODU_BENCH_INSIDE:-}" ] && return 0
	sh scripts/deps.sh iproute2 util-linux procps mariadb-server mariadb-client
	sh scripts/build.sh "$build" -DVODU_TESTS=OFF -DVODU_BENCH=ON
	VODU_BENCH_INSIDE=1 exec sh tests/netns.sh bash "$@"
}

# Ends the service and the server, when running, and removes $tmp.
cleanup() {
	[ -n "$svc" ] && kill "$svc" 2>/dev/null && wait "$svc" 2>/dev/null
	[ -n "$db" ] && kill "$db" 2>/dev/null && wait "$db" 2>/dev/null
	rm -rf "$tmp"
}

client() {
	mariadb --no-defaults --socket="$tmp/db.sock" --user=root "$@"
}

# startDb [SERVER-OPTION]...: starts the server and waits until it answers.
startDb() {
	mariadbd --no-defaults --datadir="$tmp/data" --socket="$tmp/db.sock" \
		--pid-file="$tmp/db.pid" --tmpdir="$tmp/dbtmp" \
		--log-error="$tmp/db.log" --bind-address=127.0.0.1 --port=3306 \
		--skip-name-resolve --innodb-buffer-pool-size=64M $root "$@" \
		>>"$tmp/db.out" 2>&1 &
	db=$!
	for _ in $(seq 600); do
		client -e "SELECT 1" >/dev/null 2>&1 && return 0
		sleep 0.1
	done
	echo "$0: the database server did not start" >&2
	tail "$tmp/db.log" >&2
	exit 1
}

stopDb() {
	kill "$db"
	wait "$db" 2>/dev/null || true
	db=
}

# createDb [SERVER-OPTION]...: a new data directory, the server started,
# the database, the table and the service's user (password "bench") as
# the README sets them up.
createDb() {
	mkdir "$tmp/dbtmp"
	mariadb-install-db --no-defaults --datadir="$tmp/data" --tmpdir="$tmp/dbtmp" \
		--auth-root-authentication-method=normal --skip-test-db \
		--skip-name-resolve $root >"$tmp/install.log" 2>&1
	startDb "$@"
	client -e "CREATE DATABASE wattledger"
	client wattledger <sql/vavevizevoz.sql
	client -e "CREATE USER 'voduvuzazozovar'@'%' IDENTIFIED BY 'bench';
		GRANT INSERT ON wattledger.vavevizevoz TO 'voduvuzazozovar'@'%';
		GRANT SELECT, INSERT, DELETE ON wattledger.vavevizevoz_stored
		    TO 'voduvuzazozovar'@'%'"
}

rows() {
	client -N wattledger -e "SELECT COUNT(*) FROM vavevizevoz"
}

# Sourced by the benchmarks that need a database: a throwaway MariaDB
# server in $tmp (which the caller makes and removes), on 127.0.0.1:3306
# of the benchmark's network namespace and a socket of its own, holding
# the database wattledger with the table of sql/vavevizevoz.sql. $db is
# the server's pid while it runs, for the caller's clean-up.
db=
svc=
root=
[ "$(id -u)" = 0 ] && root=--user=root

client() {
	mariadb --no-defaults --socket="$tmp/db.sock" --user=root "$@"
}

# startDb [SERVER OPTION...]: starts the server on its data directory and
# waits until it answers
startDb() {
	mariadbd --no-defaults --datadir="$tmp/data" --socket="$tmp/db.sock" \
		--pid-file="$tmp/db.pid" --tmpdir="$tmp/dbtmp" \
		--log-error="$tmp/db.log" --bind-address=127.0.0.1 --port=3306 \
		--skip-name-resolve $root "$@" >>"$tmp/db.out" 2>&1 &
	db=$!
	for _ in $(seq 600); do
		client -e "SELECT 1" >/dev/null 2>&1 && return 0
		sleep 0.1
	done
	echo "$(basename "$0"): the database server did not start" >&2
	tail "$tmp/db.log" >&2
	exit 1
}

# The clean-up on exit for a benchmark that runs the service ($svc, its
# pid while it runs) against the server: both ended, $tmp removed.
cleanup() {
	[ -n "$svc" ] && kill "$svc" 2>/dev/null && wait "$svc" 2>/dev/null
	[ -n "$db" ] && kill "$db" 2>/dev/null && wait "$db" 2>/dev/null
	rm -rf "$tmp"
}

stopDb() {
	kill "$db"
	wait "$db" 2>/dev/null || true
	db=
}

# createDb [SERVER OPTION...]: a fresh data directory, the server started
# with the options, the database and its table
createDb() {
	mkdir "$tmp/dbtmp"
	mariadb-install-db --no-defaults --datadir="$tmp/data" \
		--tmpdir="$tmp/dbtmp" --auth-root-authentication-method=normal \
		--skip-test-db --skip-name-resolve $root >"$tmp/install.log" 2>&1
	startDb "$@"
	client -e "CREATE DATABASE wattledger"
	client wattledger <sql/vavevizevoz.sql
}

# The Galera nodes of the cluster test (sourced by cluster_test.sh). Node
# N listens on 127.0.0.1N (example address 192.0.2.1N of the shipped
# settings) and keeps its files in $tmp/dbN, owned by the mysql user that
# it runs as: the state transfer's rsync runs as the server's user.

node_addr() { echo "127.0.0.1$1"; }

# The shipped node settings, with node N's own address and name.
node_settings() {
	local n=$1 out=$tmp/db$1/galera.cnf
	sed -e "/^\(wsrep_node_address\|bind-address\|wsrep_provider_options\)/s/192\.0\.2\.11/192.0.2.1$n/" \
	    -e "/^wsrep_node_name/s/db1/db$n/" \
	    -e 's/192\.0\.2\./127.0.0./g' \
	    "$src/deploy/cluster/60-galera.cnf" >"$out"
	if [ "$(grep -v "^#" "$out" | grep -c "127\.0\.0\.1$n\b")" != 4 ] ||
	    ! grep -q "^wsrep_node_name *= *db$n\$" "$out"; then
		fail "60-galera.cnf: the lines marked 'this node' are not where the test expects them"
		return 1
	fi
}

# SQL as root over node N's socket; extra client options may come first.
node_sql() {
	local n=$1
	shift
	mariadb --no-defaults --socket="$tmp/db$n/mariadbd.sock" --user=root \
	    --batch --skip-column-names "$@"
}

node_status() {
	node_sql "$1" --execute="SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null |
	    cut -f 2
}

# The options of node N's server beyond its settings file: where its files
# are, and a small buffer pool for a machine that runs three of them.
node_options() {
	local d=$tmp/db$1
	echo "--defaults-file=$d/galera.cnf --user=mysql --datadir=$d/data" \
	    "--socket=$d/mariadbd.sock --pid-file=$d/mariadbd.pid" \
	    "--tmpdir=$d/tmp --log-error=$d/error.log --port=3306" \
	    "--innodb-buffer-pool-size=32M --max-connections=1000"
}

# node_start N [OPTION...]: starts node N and waits until it is synced.
node_start() {
	local n=$1 i state
	shift
	# shellcheck disable=SC2046
	start "db$n" "$tmp/db$n/mariadbd.log" mariadbd $(node_options "$n") "$@"
	for ((i = 0; i < 1800; i++)); do
		if ! running "db$n"; then
			wait_gone "db$n" 0
			fail "node db$n ended at start-up (status $gone_status)"
			return 1
		fi
		state=$(node_status "$n" wsrep_local_state_comment)
		[ "$state" = Synced ] && return 0
		sleep 0.1
	done
	fail "node db$n not synced within 180 s (state '$state')"
	return 1
}

# Makes node N's directories; node 1 also gets a new data directory, the
# others join with an empty one and receive everything by state transfer.
node_prepare() {
	local n=$1 d=$tmp/db$1
	mkdir -p "$d/data" "$d/tmp" || return 1
	node_settings "$n" || return 1
	chown -R mysql:mysql "$d"
	chmod 750 "$d"
	[ "$n" = 1 ] || return 0
	mariadb-install-db --no-defaults --user=mysql --datadir="$d/data" \
	    --tmpdir="$d/tmp" --skip-test-db >"$d/install.log" 2>&1 || {
		fail "mariadb-install-db failed: $(tail -n 5 "$d/install.log")"
		return 1
	}
}

# After a SIGKILL the node's saved state says nothing of its position: a
# recovery pass reads it from InnoDB, and the node starts from there, so
# that it receives only the transactions it missed (incremental transfer).
node_recover_start() {
	local n=$1 d=$tmp/db$1 position
	# shellcheck disable=SC2046
	mariadbd $(node_options "$n") --wsrep-recover \
	    --log-error="$d/recover.log" >>"$d/mariadbd.log" 2>&1 || {
		fail "db$n: --wsrep-recover failed: $(tail -n 5 "$d/recover.log")"
		return 1
	}
	position=$(sed -n 's/.*WSREP: Recovered position: *//p' "$d/recover.log" |
	    tail -n 1)
	case "$position" in
	*-*-*:[0-9]*) ;;
	*)
		fail "db$n: no recovered position in its recovery log"
		return 1
		;;
	esac
	note "db$n recovered position $position"
	node_start "$n" --wsrep-start-position="$position"
}

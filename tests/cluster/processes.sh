# Process bookkeeping of the cluster test (sourced by cluster_test.sh):
# every long-running part is a child of the test's shell, started and
# stopped by its pid, and ended when the test ends, whatever happened.

failed=0
declare -A pid_of     # part name -> pid of the running process

fail() {
	echo "FAIL: $*" >&2
	failed=1
}

note() {
	printf '%s [%6.1f s] %s\n' "${0##*/}" "$(elapsed)" "$*"
}

# Seconds since the test began, with a tenth.
elapsed() {
	local now=${EPOCHREALTIME/./}
	printf '%d.%d' $(((now - test_start_us) / 1000000)) \
	    $(((now - test_start_us) / 100000 % 10))
}
test_start_us=${EPOCHREALTIME/./}

# start NAME LOG COMMAND...: runs COMMAND in the background, output to LOG.
start() {
	local name=$1 log=$2
	shift 2
	"$@" >>"$log" 2>&1 &
	pid_of[$name]=$!
}

# running NAME: true while the part is alive.
running() {
	local pid=${pid_of[$1]:-}
	[ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# wait_gone NAME SECONDS: waits for the part to end; its exit status is in
# $gone_status (a signal as 128 + number). False when it is still there.
wait_gone() {
	local name=$1 pid=${pid_of[$1]:-} i
	gone_status=
	[ -n "$pid" ] || return 0
	for ((i = 0; i < $2 * 10; i++)); do
		if ! kill -0 "$pid" 2>/dev/null; then
			wait "$pid" 2>/dev/null
			gone_status=$?
			unset "pid_of[$name]"
			return 0
		fi
		sleep 0.1
	done
	return 1
}

# stop NAME SECONDS: SIGTERM, then SIGKILL when it is not gone in time.
stop() {
	running "$1" || { wait_gone "$1" 0; return 0; }
	kill -TERM "${pid_of[$1]}"
	wait_gone "$1" "$2" && return 0
	fail "$1 did not stop within $2 s of SIGTERM: killed"
	kill -KILL "${pid_of[$1]}"
	wait_gone "$1" 10
	return 1
}

# Ends the test: stops what still runs (service instances first, the
# database nodes last), shows the logs of a failed run and exits.
finish() {
	local name
	stop stream 60
	for name in svc1 svc2; do
		running "$name" || continue
		stop "$name" 120 && [ "$gone_status" = 0 ] ||
			fail "$name ended with status $gone_status after SIGTERM, not 0"
	done
	stop haproxy 60
	for name in "${!pid_of[@]}"; do
		stop "$name" 90
	done
	if [ "$failed" != 0 ]; then
		show_logs
		echo "cluster test FAILED after $(elapsed) s; files kept in $tmp"
		exit 1
	fi
	if [ "${VODU_CLUSTER_KEEP:-}" = 1 ]; then
		echo "files kept in $tmp"
	else
		rm -rf "$tmp"
	fi
	echo "cluster test passed in $(elapsed) s"
	exit 0
}

# The end of every log the test wrote, for a run that failed.
show_logs() {
	local f
	for f in "$tmp"/*/*.log; do
		[ -s "$f" ] || continue
		echo "---- $f (last 40 lines)"
		tail -n 40 "$f"
	done
}

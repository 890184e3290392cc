# The stream of readings of the cluster test and its figures (sourced by
# cluster_test.sh). Reading K has the id CL00000K; each is sent by the
# sender tool, started on its own schedule so that a slow reading never
# holds back the next one. Every sender appends one line to
# $tmp/stream/sent.log: K, its start and end (Unix seconds) and its status.

reading_id() { printf 'CL%06d\n' "$1"; }

send_one() {
	local k=$1 start=$EPOCHREALTIME rc
	"$build/voduvuzazozovartcp-send" --host "$front" --id "$(reading_id "$k")" \
	    >/dev/null 2>"$tmp/stream/$k.err"
	rc=$?
	[ -s "$tmp/stream/$k.err" ] || rm -f "$tmp/stream/$k.err"
	echo "$k $start $EPOCHREALTIME $rc" >>"$tmp/stream/sent.log"
}

# stream COUNT RATE: COUNT readings, RATE a second, then waits for the
# senders (each gives up on its own after 10 s without an answer).
stream() {
	local count=$1 rate=$2 k now due t0=${EPOCHREALTIME/./}
	for ((k = 1; k <= count; k++)); do
		due=$((t0 + (k - 1) * 1000000 / rate))
		now=${EPOCHREALTIME/./}
		if [ "$now" -lt "$due" ]; then
			sleep "$(printf '0.%06d' $((due - now)))"
		fi
		send_one "$k" &
	done
	wait
}

# Every reading sent, each sender successful.
check_senders() {
	local count=$1 lines bad
	lines=$(wc -l <"$tmp/stream/sent.log")
	[ "$lines" = "$count" ] ||
		fail "$lines of $count senders reported back"
	bad=$(awk '$4 != 0' "$tmp/stream/sent.log" | wc -l)
	if [ "$bad" != 0 ]; then
		fail "$bad senders failed; the first ones:"
		awk '$4 != 0 { print "  reading " $1 ", status " $4 }' \
		    "$tmp/stream/sent.log" | sort -n -k 2 | head -n 10 >&2
		cat "$tmp"/stream/*.err 2>/dev/null | sort | uniq -c | head >&2
	fi
}

# The figures: readings a second from the first send to the last answer,
# the longest time in which no sender got its answer, and the longest
# time one sender waited.
stream_figures() {
	sort -g -k 3 "$tmp/stream/sent.log" | awk -v count="$1" '
	NR == 1 || $2 < first { first = $2 }
	{
		if (NR > 1 && $3 - last > gap) { gap = $3 - last; gap_at = last }
		last = $3
		if ($3 - $2 > slowest) slowest = $3 - $2
	}
	END {
		printf "readings per second through the cluster: %.1f (%d in %.1f s)\n",
		    count / (last - first), count, last - first
		printf "longest gap between answers: %.2f s (from %.1f s into the stream)\n",
		    gap, gap_at - first
		printf "longest wait of one sender: %.2f s\n", slowest
	}'
}

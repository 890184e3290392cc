#!/bin/sh
# Usage: unit_check.sh UNIT PROGRAM [MANPATH [SOCKET]]
# Checks the systemd unit UNIT with systemd-analyze, which works without a
# running systemd. ExecStart= must name an existing program, so the check
# runs on a copy whose ExecStart= names PROGRAM instead of /usr/bin.
#
# systemd-analyze verify reports an unknown key or a bad value only as a
# warning and still ends with status 0, so any output at all counts as a
# failure. Broken copies of the unit must fail the same check: that shows
# the check would see a real error here.
#
# The manual pages that Documentation= names are looked up in MANPATH
# (systemd-analyze runs man): give the folder that holds them, or "" when
# they are not installed yet and only the rest of the unit is checked.
# The socket unit SOCKET, when given, is checked beside the unit's copy.
set -u
unit=$1
program=$2
manpath=${3-}
socket=${4-}
man=no
[ -n "$manpath" ] && man=yes
. "$(dirname "$0")/check_lib.sh"

# verify FILE: status 0 when systemd-analyze has nothing to say about FILE
verify() {
	out=$(MANPATH=$manpath systemd-analyze verify --man=$man "$1" 2>&1)
	rc=$?
	[ $rc -eq 0 ] && [ -z "$out" ] && return 0
	printf '%s\n' "$out" >"$1.complaints"
	return 1
}

# copy NAME SED-SCRIPT: the unit with ExecStart= on PROGRAM, then edited
copy() {
	mkdir -p "$tmp/$1"
	sed -e "s#^ExecStart=/usr/bin/voduvuzazozovartcp #ExecStart=$program #" \
	    -e "$2" "$unit" >"$tmp/$1/voduvuzazozovartcp.service"
	echo "$tmp/$1/voduvuzazozovartcp.service"
}

good=$(copy good '')
grep -q "^ExecStart=$program " "$good" ||
	fail "ExecStart= does not name /usr/bin/voduvuzazozovartcp: $(grep ^ExecStart= "$unit")"
if ! verify "$good"; then
	fail "systemd-analyze verify complains about $unit:"
	cat "$good.complaints" >&2
fi

if [ -n "$socket" ]; then
	cp "$socket" "$tmp/good/"
	if ! verify "$tmp/good/$(basename "$socket")"; then
		fail "systemd-analyze verify complains about $socket:"
		cat "$tmp/good/$(basename "$socket").complaints" >&2
	fi
	mkdir -p "$tmp/badsocket"
	cp "$good" "$tmp/badsocket/"
	sed 's/^BindIPv6Only=both/BindIPv6Only=all/' "$socket" \
	    >"$tmp/badsocket/$(basename "$socket")"
	verify "$tmp/badsocket/$(basename "$socket")" &&
		fail "a socket unit with a bad value passes the check"
fi

# the sandboxing as a whole: "OK" is an exposure below 4.0; this asks for
# 1.2, above the 1.1 that the operator's guide gives
if ! systemd-analyze security --offline=yes --threshold=12 "$good" \
    >"$tmp/security" 2>&1; then
	fail "the unit's exposure is above 1.2:"
	grep -e '✗' -e 'Overall' "$tmp/security" >&2
fi

while IFS='|' read -r what edit; do
	broken=$(copy broken "$edit")
	if cmp -s "$good" "$broken"; then
		fail "the edit for $what ($edit) no longer applies"
	elif verify "$broken"; then
		fail "a unit with $what passes the check"
	fi
done <<'CASES'
an unknown key|s/^RestartSec=/RestartSecs=/
a bad value|s/^ProtectSystem=strict/ProtectSystem=strictest/
a missing program|s#^ExecStart=[^ ]*#ExecStart=/nonexistent/voduvuzazozovartcp#
CASES

if [ "$man" = yes ]; then
	broken=$(copy broken 's/^Documentation=man:voduvuzazozovartcp(8)/Documentation=man:voduvuzazozovartcp(5)/')
	cmp -s "$good" "$broken" && fail "the unit names no man:voduvuzazozovartcp(8)"
	verify "$broken" && fail "a unit naming a missing manual page passes the check"
fi

[ $failed -eq 0 ] && echo "unit check passed: $unit"
exit $failed

#!/bin/sh
# Usage: report_unit_check.sh SERVICE TIMER PROGRAM [MANPATH]
# Checks the report's service and timer units with systemd-analyze verify,
# like unit_check.sh the service's: on copies whose ExecStart= names
# PROGRAM, any output at all is a failure, and broken copies must fail
# the same check. MANPATH holds the manual page that Documentation= names
# ("" when it is not installed yet: then the rest is checked).
set -u
service=$1
timer=$2
program=$3
manpath=${4-}
man=no
[ -n "$manpath" ] && man=yes
. "$(dirname "$0")/check_lib.sh"

# copy NAME SERVICE-EDIT TIMER-EDIT: both units in $tmp/NAME, edited;
# prints the timer's path, which verify checks together with its service
copy() {
	mkdir -p "$tmp/$1"
	sed -e "s#^ExecStart=/usr/bin/voduvuzazozovartcp-report #ExecStart=$program #" \
	    -e "$2" "$service" >"$tmp/$1/voduvuzazozovartcp-report.service"
	sed -e "$3" "$timer" >"$tmp/$1/voduvuzazozovartcp-report.timer"
	echo "$tmp/$1/voduvuzazozovartcp-report.timer"
}

verify() {
	out=$(MANPATH=$manpath systemd-analyze verify --man=$man "$1" \
	    "${1%.timer}.service" 2>&1)
	[ $? -eq 0 ] && [ -z "$out" ] && return 0
	printf '%s\n' "$out" >"$1.complaints"
	return 1
}

good=$(copy good '' '')
grep -q "^ExecStart=$program " "${good%.timer}.service" ||
	fail "ExecStart= does not name /usr/bin/voduvuzazozovartcp-report"
if ! verify "$good"; then
	fail "systemd-analyze verify complains about $service or $timer:"
	cat "$good.complaints" >&2
fi
grep -q '^OnCalendar=\*:0/5$' "$timer" || fail "the timer does not run every 5 minutes"
# as sandboxed as the service
if ! systemd-analyze security --offline=yes --threshold=12 \
    "${good%.timer}.service" >"$tmp/security" 2>&1; then
	fail "the report unit's exposure is above 1.2:"
	grep -e '✗' -e 'Overall' "$tmp/security" >&2
fi

while IFS='|' read -r what service_edit timer_edit; do
	broken=$(copy broken "$service_edit" "$timer_edit")
	if cmp -s "$good" "$broken" &&
	    cmp -s "${good%.timer}.service" "${broken%.timer}.service"; then
		fail "the edit for $what no longer applies"
	elif verify "$broken"; then
		fail "units with $what pass the check"
	fi
done <<'CASES'
a timer with a bad time||s/^OnCalendar=.*/OnCalendar=every five minutes/
a service with an unknown key|s/^UMask=/Umask=/|
a missing program|s#^ExecStart=[^ ]*#ExecStart=/nonexistent/voduvuzazozovartcp-report#|
CASES

[ $failed -eq 0 ] && echo "report unit check passed"
exit $failed

#!/bin/sh
# Usage: manpage_check.sh PAGE PROGRAM [PAGE PROGRAM]...
# Checks each manual page with mandoc -Tlint and, where PROGRAM is not
# "-", that the rendered page names every long option that PROGRAM --help
# lists.
#
# Errors and warnings fail the check, and so do style messages, except
# that a referenced page is not installed on this machine: that depends on
# what else is installed here, not on the page. Broken copies of a page
# must fail the same checks: that shows the checks would see a real fault.
set -u
. "$(dirname "$0")/check_lib.sh"

# lint PAGE: status 0 when mandoc has nothing to say about PAGE
lint() {
	mandoc -Tlint -Wstyle "$1" >"$tmp/lint" 2>&1
	grep -v -e 'STYLE: referenced manual not found' \
	    -e 'outdated mandoc.db' "$tmp/lint" >"$tmp/complaints"
	[ ! -s "$tmp/complaints" ]
}

# options PROGRAM: the long options its --help lists, one a line
options() {
	"$1" --help 2>&1 | grep -o -e '--[a-z][a-z0-9-]*' | sort -u
}

# missing PAGE OPTIONS-FILE: the options the rendered PAGE does not show
missing() {
	# the terminal output shows bold as "x\bx": keep the plain text
	mandoc -Tutf8 "$1" | sed 's/.\x08//g' >"$tmp/text"
	while read -r opt; do
		grep -q -e "$opt\\([^a-z0-9-]\\|$\\)" "$tmp/text" || echo "$opt"
	done <"$2"
}

while [ $# -ge 2 ]; do
	page=$1
	program=$2
	shift 2
	if ! lint "$page"; then
		fail "mandoc -Tlint complains about $page:"
		cat "$tmp/complaints" >&2
	fi
	cp "$page" "$tmp/broken"
	echo '.Bl -tag' >>"$tmp/broken"
	lint "$tmp/broken" && fail "a copy of $page with an open list passes"

	[ "$program" = - ] && continue
	options "$program" >"$tmp/options"
	[ -s "$tmp/options" ] || { fail "$program --help lists no option"; continue; }
	missing "$page" "$tmp/options" >"$tmp/missing"
	if [ -s "$tmp/missing" ]; then
		fail "$page lacks options that $program --help lists:"
		cat "$tmp/missing" >&2
	fi
	# a page without the first option's lines must be caught; in the
	# source "--ac1-f" is written "Fl \-ac1\-f"
	first=$(head -n 1 "$tmp/options")
	source=$(echo "${first#-}" | sed 's/-/\\-/g')
	grep -v -F -e "Fl $source" -e "$first" "$page" >"$tmp/broken"
	missing "$tmp/broken" "$tmp/options" | grep -q -x -e "$first" ||
		fail "a copy of $page without $first passes"
done
[ $# -eq 0 ] || fail "usage: manpage_check.sh PAGE PROGRAM [PAGE PROGRAM]..."

[ $failed -eq 0 ] && echo "manual page check passed"
exit $failed

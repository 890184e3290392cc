#!/bin/sh
# Usage: doc_links_check.sh SOURCE_DIR
# Checks that every relative link in the README, docs/*.md and
# deploy/cluster/README.md resolves: the file or folder exists, and an
# anchor (#name) names a heading of the target as the web view of the
# repository makes it (lower case, punctuation dropped, blanks as dashes,
# "-1", "-2" for repeats). Links to other sites are not followed. Links in
# code blocks (indented or fenced) are not links and are left out.
#
# Broken copies of a page must fail the same check: that shows the check
# would see a real fault.
set -u
src=$1
. "$(dirname "$0")/check_lib.sh"

# prose FILE: the file without its code blocks and code spans
prose() {
	awk '/^(```|~~~)/ { fenced = !fenced; next }
	     fenced || /^(    |\t)/ { next }
	     { gsub(/`[^`]*`/, "x"); print }' "$1"
}

# anchors FILE: the anchor of each heading of FILE, one a line
anchors() {
	awk '/^(```|~~~)/ { fenced = !fenced; next }
	     fenced || !/^#+ / { next }
	     {
		s = tolower($0)
		sub(/^#+ +/, "", s); sub(/ +#* *$/, "", s)
		gsub(/[^a-z0-9 _-]/, "", s)
		gsub(/ /, "-", s)
		if (s in seen) { n = ++seen[s]; print s "-" n } else { seen[s] = 0; print s }
	     }' "$1"
}

# broken FILE: the links of FILE that do not resolve, one a line
broken() {
	dir=$(dirname "$1")
	prose "$1" | grep -o -e '\]([^)]*)' | sed 's/^](//; s/)$//; s/ .*//' |
	while read -r link; do
		case $link in
		http://* | https://* | mailto:*) continue ;;
		esac
		path=${link%%#*}
		target=$1
		[ -n "$path" ] && target=$dir/$path
		if [ ! -e "$target" ]; then
			echo "$link"
			continue
		fi
		case $link in
		*#*)
			anchor=${link#*#}
			[ -f "$target" ] && anchors "$target" | grep -q -x -F -e "$anchor" ||
				echo "$link"
			;;
		esac
	done
}

pages="$src/README.md $src/deploy/cluster/README.md $(ls "$src"/docs/*.md)"
for page in $pages; do
	broken "$page" >"$tmp/broken"
	if [ -s "$tmp/broken" ]; then
		fail "${page#"$src"/} has links that do not resolve:"
		sed 's/^/  /' "$tmp/broken" >&2
	fi
done

# the check must see a missing file, a missing anchor and a heading that
# lost its punctuation, and must take a good link and one in code as fine
mkdir -p "$tmp/docs"
cat >"$tmp/docs/page.md" <<'PAGE'
# The time zone of `moment`
## Operator's guide
[fine](#the-time-zone-of-moment) and [fine too](page.md#operators-guide)
    [not a link](missing.md)
[missing file](missing.md) [missing anchor](page.md#no-such-heading)
[apostrophe kept](#operator's-guide)
PAGE
broken "$tmp/docs/page.md" >"$tmp/found"
printf '%s\n' missing.md page.md#no-such-heading "#operator's-guide" >"$tmp/expected"
cmp -s "$tmp/found" "$tmp/expected" || {
	fail "the check of a page with known faults found other links:"
	diff "$tmp/expected" "$tmp/found" >&2
}

[ $failed -eq 0 ] && echo "documentation link check passed"
exit $failed

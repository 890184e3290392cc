#!/bin/sh
# Usage: package_check.sh BUILD_DIR SOURCE_DIR
# Builds the Debian package from BUILD_DIR with CPack and checks it: the
# files it holds, the options file as a conffile, a changelog entry for the
# package's version, a Depends field that names every library the programs
# need and that this system satisfies, maintainer scripts that parse, no
# error or warning from lintian, and the programs as unpacked: the service
# started from the package receives a message from the packaged sender and
# records it in a CSV file.
# Runs in a network namespace of its own (tests/netns.sh): port 8989.
set -u
build=$1
src=$2
here=$(dirname "$0")
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
failed=0

fail() {
	echo "FAIL: $*" >&2
	failed=1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" \
    >"$tmp/cpack.log" 2>&1; then
	cat "$tmp/cpack.log" >&2
	fail "cpack could not build the package"
	exit 1
fi
set -- "$tmp"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { fail "no single .deb in: $*"; exit 1; }
deb=$1
echo "package: $(basename "$deb")"

# --- contents: exactly these files, nothing from the tests or headers
cat >"$tmp/expected" <<'FILES'
./etc/default/voduvuzazozovartcp
./usr/bin/voduvuzazozovartcp
./usr/bin/voduvuzazozovartcp-report
./usr/bin/voduvuzazozovartcp-send
./usr/lib/systemd/system/voduvuzazozovartcp-report.service
./usr/lib/systemd/system/voduvuzazozovartcp-report.timer
./usr/lib/systemd/system/voduvuzazozovartcp.service
./usr/lib/systemd/system/voduvuzazozovartcp.socket
./usr/share/doc/voduvuzazozovartcp/README.md
./usr/share/doc/voduvuzazozovartcp/changelog.Debian.gz
./usr/share/doc/voduvuzazozovartcp/copyright
./usr/share/lintian/overrides/voduvuzazozovartcp
./usr/share/man/man1/voduvuzazozovartcp-report.1.gz
./usr/share/man/man1/voduvuzazozovartcp-send.1.gz
./usr/share/man/man8/voduvuzazozovartcp.8.gz
FILES
# the README's links into docs/ hold in the installed copy
for f in "$src"/docs/*.md; do
	[ -f "$f" ] && echo "./usr/share/doc/voduvuzazozovartcp/docs/$(basename "$f")"
done >>"$tmp/expected"
[ -f "$src/sql/vavevizevoz.sql" ] &&
	echo ./usr/share/voduvuzazozovartcp/vavevizevoz.sql >>"$tmp/expected"
sort -o "$tmp/expected" "$tmp/expected"
dpkg-deb -c "$deb" >"$tmp/listing"
awk '{ print $6 }' "$tmp/listing" | grep -v '/$' | sort >"$tmp/contents"
if ! cmp -s "$tmp/expected" "$tmp/contents"; then
	fail "package contents differ from the expected (- expected, + packaged):"
	diff -u "$tmp/expected" "$tmp/contents" | tail -n +3 >&2
fi
grep -e 'bin/voduvuzazozovartcp' "$tmp/listing" | grep -v -- '^-rwxr-xr-x' &&
	fail "a program is not mode 755"
grep -q -e '^-rw------- root/root .* \./etc/default/voduvuzazozovartcp$' "$tmp/listing" ||
	fail "the options file is not mode 600, owned by root"

# --- control fields
[ "$(dpkg-deb -f "$deb" Package)" = voduvuzazozovartcp ] ||
	fail "Package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
	fail "Architecture is $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

dpkg -x "$deb" "$tmp/root"
root=$tmp/root

# the package owning a library path; merged /usr lists files under either
owner() {
	for p in "$1" "/usr$1" "${1#/usr}" "$(readlink -f "$1")"; do
		o=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1)
		[ -n "$o" ] && echo "$o" && return 0
	done
	return 1
}

# every library a packaged program is linked against must come from a
# package that Depends names
for prog in "$root"/usr/bin/*; do
	for lib in $(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
		path=$(ldd "$prog" | awk -v l="$lib" '$1 == l { print $3 }')
		pkg=$(owner "$path") || { fail "$lib ($path) belongs to no package"; continue; }
		echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -qx "$pkg" ||
			fail "$(basename "$prog") needs $lib from $pkg, which Depends lacks"
	done
done

# every Depends entry is met by an installed package of the right version
echo "$depends" | tr ',' '\n' | while read -r group; do
	met=
	for alt in $(echo "$group" | tr -d ' ' | tr '|' ' '); do
		name=${alt%%(*}
		have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null |
		    sed -n 's/^install ok installed //p')
		[ -n "$have" ] || continue
		case $alt in
		*\(*)
			op=$(echo "$alt" | sed 's/.*(\([<>=]*\).*/\1/')
			want=$(echo "$alt" | sed 's/.*([<>=]*\(.*\))/\1/')
			case $op in
			'>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; *) op=eq ;;
			esac
			dpkg --compare-versions "$have" "$op" "$want" && met=$name
			;;
		*) met=$name ;;
		esac
		[ -n "$met" ] && break
	done
	[ -n "$met" ] || { echo "FAIL: Depends entry '$group' is not met here" >&2; exit 1; }
done || failed=1

# --- the options file is a conffile: an upgrade keeps the administrator's
dpkg-deb -e "$deb" "$tmp/control"
[ "$(cat "$tmp/control/conffiles" 2>/dev/null)" = /etc/default/voduvuzazozovartcp ] ||
	fail "conffiles is not /etc/default/voduvuzazozovartcp: $(cat "$tmp/control/conffiles" 2>&1)"

# --- the changelog's latest entry is this version
version=$(dpkg-deb -f "$deb" Version)
entry=$(zcat "$root/usr/share/doc/voduvuzazozovartcp/changelog.Debian.gz" | head -n 1)
case $entry in
"voduvuzazozovartcp ($version) "*) ;;
*) fail "the changelog's latest entry is not version $version: $entry" ;;
esac

# --- maintainer scripts parse
for s in postinst prerm postrm; do
	[ -x "$tmp/control/$s" ] || { fail "no executable $s"; continue; }
	sh -n "$tmp/control/$s" || fail "$s does not parse"
done

# --- lintian: no error and no warning; tags that stay on purpose are
# overridden in the package, each with its reason
lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err"
rc=$?
if [ $rc -ne 0 ] || grep -q -e '^[EW]: ' "$tmp/lintian"; then
	fail "lintian reports errors or warnings (status $rc):"
	cat "$tmp/lintian" >&2
	grep -v 'running with root privileges' "$tmp/lintian.err" >&2
fi

# --- the unit as installed: it names the packaged program and verifies
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' \
    "$root/usr/lib/systemd/system/voduvuzazozovartcp.service")
[ "$exec_start" = /usr/bin/voduvuzazozovartcp ] ||
	fail "the installed unit starts '$exec_start'"
sh "$here/unit_check.sh" "$root/usr/lib/systemd/system/voduvuzazozovartcp.service" \
    "$root/usr/bin/voduvuzazozovartcp" "$root/usr/share/man" \
    "$root/usr/lib/systemd/system/voduvuzazozovartcp.socket" >/dev/null ||
	fail "the installed units do not verify (the manual page included)"
sh "$here/report_unit_check.sh" \
    "$root/usr/lib/systemd/system/voduvuzazozovartcp-report.service" \
    "$root/usr/lib/systemd/system/voduvuzazozovartcp-report.timer" \
    "$root/usr/bin/voduvuzazozovartcp-report" "$root/usr/share/man" >/dev/null ||
	fail "the installed report units do not verify (the manual page included)"

# --- the unpacked programs work together
"$root/usr/bin/voduvuzazozovartcp" --csv-file="$tmp/readings.csv" --silent \
    >"$tmp/service.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
	grep -q 'server: waiting for connections' "$tmp/service.out" && break
	sleep 0.1
done
"$root/usr/bin/voduvuzazozovartcp-send" --id PACKAGE-CHECK --temp 21.5 \
    >"$tmp/send.out" 2>&1 || { cat "$tmp/send.out" >&2; fail "the packaged sender failed"; }
for _ in $(seq 100); do
	grep -q ',PACKAGE-CHECK,21.500000,' "$tmp/readings.csv" 2>/dev/null && break
	sleep 0.1
done
grep -q ',PACKAGE-CHECK,21.500000,' "$tmp/readings.csv" 2>/dev/null || {
	cat "$tmp/service.out" >&2
	fail "the packaged service recorded no CSV line for the packaged sender"
}
kill "$pid" && wait "$pid" 2>/dev/null
pid=
"$root/usr/bin/voduvuzazozovartcp-report" --csv-file="$tmp/readings.csv" \
    --output="$tmp/report.html" 2>"$tmp/report.err" || {
	cat "$tmp/report.err" >&2
	fail "the packaged report failed on the packaged service's CSV file"
}
grep -q 'data-inverter="PACKAGE-CHECK"' "$tmp/report.html" 2>/dev/null ||
	fail "the packaged report's page does not name the reading's inverter"

[ $failed -eq 0 ] && echo "package check passed"
exit $failed

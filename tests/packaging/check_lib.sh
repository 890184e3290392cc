# Sourced by the packaging checks: a temporary folder $tmp that goes at
# exit, and fail, which reports a fault and sets $failed so that the check
# ends with status 1 after it has reported every fault it found.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

fail() {
	echo "FAIL: $*" >&2
	failed=1
}

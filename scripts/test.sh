#!/bin/sh
# Builds and runs the whole test suite twice: as built for use (build/) and
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, where
# any sanitizer report fails the test that caused it). Then runs each fuzz
# target for a bounded time (build-fuzz/, scripts/fuzz.sh). Exits non-zero
# when any of it fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh g++ cmake make pkg-config libmariadb-dev libgtest-dev \
	iproute2 util-linux mariadb-server mariadb-client \
	systemd dpkg-dev file binutils lintian mandoc clang-14 libclang-rt-14-dev \
	haproxy galera-4 rsync socat chromium fonts-dejavu-core tzdata prometheus
jobs=$(( $(nproc) * 4 ))
for dir in build build-asan; do
	sanitize=OFF
	[ "$dir" = build-asan ] && sanitize=ON
	echo "== test suite in $dir (sanitizers $sanitize)"
	sh scripts/build.sh "$dir" -DVODU_TESTS=ON -DVODU_SANITIZE="$sanitize"
	(cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
done
echo "== fuzz targets in build-fuzz"
sh scripts/fuzz.sh 60

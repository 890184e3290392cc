#!/bin/sh
# Builds and runs the whole test suite. Exits non-zero when any test fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh g++ cmake make pkg-config libmariadb-dev libgtest-dev \
	iproute2 util-linux mariadb-server mariadb-client \
	systemd dpkg-dev file binutils
sh scripts/build.sh build -DVODU_TESTS=ON
cd build
ctest --output-on-failure -j "$(( $(nproc) * 4 ))" --timeout 300

#!/bin/sh
# Configures and builds into build/ (or the directory given as $1, with any
# further CMake options after it).
set -e
cd "$(dirname "$0")/.."
dir=${1:-build}
[ $# -gt 0 ] && shift
sh scripts/deps.sh g++ cmake make pkg-config libmariadb-dev libgtest-dev
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"

#!/bin/sh
# Builds the service and runs it in the foreground; arguments go to it.
set -e
cd "$(dirname "$0")/.."
sh scripts/build.sh build -DVODU_TESTS=OFF
exec ./build/voduvuzazozovartcp "$@"

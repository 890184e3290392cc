#!/bin/sh
# Runs a command in a private network namespace with only the loopback
# interface up, so that port 8989 is always free and tests run side by side.
opt=
[ "$(id -u)" = 0 ] || opt=--map-root-user
exec unshare --net $opt sh -c 'ip link set lo up && exec "$@"' netns "$@"

#!/bin/sh
# The unprivileged user the headless sway sessions of the tests run as (sway refuses to run
# as root). Idempotent; a second run while another makes it waits for the first.
set -eu
user=orvelsway
id -u "$user" >/dev/null 2>&1 && exit 0
exec 9>/tmp/orvel-session-user.lock
flock 9
id -u "$user" >/dev/null 2>&1 && exit 0
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"

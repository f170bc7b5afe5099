#!/usr/bin/env bash
# `scripts/dev run` started through sudo: the command it starts the application with
# runs as the user who called sudo, in that user's environment; started by root
# alone (or for a user without an account here), root starts the application itself.
set -euo pipefail
dev=$1
root=$(cd "$(dirname "$dev")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "runs as root only"
    exit 77
fi
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# start_command ENV...: the words of the command `scripts/dev run` would start with,
# given only ENV.
start_command() {
    local line
    line=$(env -i PATH=/usr/bin:/bin HOME=/root CORVANTA_DRY_RUN=1 "$@" "$dev" run | tail -n 1)
    eval "words=($line)"
}

# An ordinary user of every Debian machine.
user=nobody
uid=$(id -u "$user")
gid=$(id -g "$user")
home=$(getent passwd "$user" | cut -d: -f6)

start_command SUDO_USER="$user" SUDO_UID="$uid" SUDO_GID="$gid" SUDO_COMMAND=/bin/bash DISPLAY=:42 XAUTHORITY=/tmp/user-xauthority
count=${#words[@]}
[ "${words[0]}" = setpriv ] || fail "through sudo, the start is not a change of user: ${words[*]}"
[ "${words[*]:count-2}" = "$dev run" ] || fail "the user's start is not scripts/dev run: ${words[*]}"
# The command itself, with a report in place of scripts/dev run: who runs it and with what.
report=$("${words[@]:0:count-2}" sh -c 'id -u; id -g; echo "$HOME"; echo "$DISPLAY"; echo "$XAUTHORITY"; env | grep -c "^SUDO_" || true')
expected=$(printf '%s\n' "$uid" "$gid" "$home" :42 /tmp/user-xauthority 0)
[ "$report" = "$expected" ] || fail "the user's start runs as $(echo "$report" | tr '\n' ' '), not $(echo "$expected" | tr '\n' ' ')"

# Root with no other user to be: the application itself, as root.
while read -r name environment; do
    # shellcheck disable=SC2086
    start_command DISPLAY=:42 $environment
    [ "${words[*]}" = "$root/build/debug/src/app/corvanta" ] || fail "$name: ${words[*]}"
done <<CASES
root-alone
sudo-by-root SUDO_USER=root SUDO_UID=0 SUDO_GID=0
user-without-account SUDO_USER=no-such-reader SUDO_UID=4242 SUDO_GID=4242
CASES

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))

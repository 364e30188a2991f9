# Shared by the packaging tests. Source it after `set -euo pipefail`.

# The unprivileged user the installed programs run as when the tests run as root: root writes
# into a read-only folder regardless, so the package folder is only really read-only for
# someone else.
TEST_USER_ID=65534

# A scratch folder that the test user may enter; removed on exit.
make_work_folder() {
    work="$(mktemp -d)"
    chmod 755 "$work"
    trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
}

# Put before a command to run it as the test user (as the caller when that is not root). It
# replaces itself with the command, so a background start's $! is the program's own process.
if [ "$(id -u)" -eq 0 ]; then
    AS_USER=(setpriv --reuid="$TEST_USER_ID" --regid="$TEST_USER_ID" --clear-groups)
else
    AS_USER=(env)
fi

# A folder that belongs to the test user, e.g. a scratch home.
make_user_folder() {
    mkdir -p "$1"
    [ "$(id -u)" -ne 0 ] || chown "$TEST_USER_ID:$TEST_USER_ID" "$1"
}

# Builds the .deb from BUILD and unpacks it into ROOT, as dpkg would lay it out; the package's
# program folder is then made read-only, as root's files are for a user.
#   install_package BUILD ROOT
install_package() {
    (cd "$1" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
    dpkg-deb -x "$(ls "$work"/packages/zuvek-launcher_*.deb)" "$2"
    chmod -R a-w "$2/usr/lib/zuvek-launcher"
}

# Every file below a folder with its mode and checksum, to show that nothing wrote there.
folder_state() {
    (cd "$1" && find . -printf '%p %M %s\n' | sort && find . -type f -print0 | sort -z |
        xargs -0 sha256sum)
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $2 tenths of a second for the command in the remaining arguments to succeed.
wait_until() {
    local tenths="$1"
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

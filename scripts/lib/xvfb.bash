# Shared by the scripts that photograph the launcher under Xvfb. Source it; needs $root.

# The screen is larger than the window so that the pointer, which starts at the screen's
# centre, rests on empty space instead of lighting up a button.
XVFB_SCREEN="-screen 0 1280x1024x24"

# Runs a command on a fresh Xvfb display with the xcb platform plugin.
run_under_xvfb() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "$XVFB_SCREEN" "$@"
}

# Runs one test binary under Xvfb with its pictures saved into a folder; its output goes to a
# log that is shown only when it fails.
# Usage: run_tests_under_xvfb BINARY FILTER PICTURE_FOLDER LOG
run_tests_under_xvfb() {
    ZUVEK_ARTIFACTS_DIR="$3" run_under_xvfb "$1" --gtest_filter="$2" >"$4" 2>&1 ||
        { cat "$4" >&2; return 1; }
}

# Waits until a top-level window titled $1 is mapped on the current display, up to $2 seconds.
wait_for_window() {
    local deadline=$((SECONDS + $2))
    until xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

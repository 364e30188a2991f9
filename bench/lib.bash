# Shared by the bench/*/run scripts: building a benchmark program, timing and peak memory.

# build_bench_target TARGET: builds TARGET in $BUILD_DIR (default build/) and prints its path.
build_bench_target() {
    local root build
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    "$root/scripts/setup"
    build="${BUILD_DIR:-$root/build}"
    [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
    cmake --build "$build" --target "$1" -j6 >/dev/null ||
        { echo "building $1 failed" >&2; return 1; }
    find "$build/bench" -name "$1" -type f -perm -u+x | head -n 1
}

# measure LABEL COMMAND...: runs COMMAND under /usr/bin/time and appends "seconds max_rss_kib"
# to the file "$work/LABEL"; the command's own output goes to "$work/LABEL.out".
measure() {
    local label="$1"
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.out" "$@" >>"$work/$label.out"
    cat "$work/time.out" >>"$work/$label"
}

# best LABEL: the lowest time of LABEL's runs and the highest peak memory in MiB.
best() {
    awk 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 } END { printf "%.2f %.1f", t, m / 1024 }' \
        "$work/$1"
}

# ratio A B: A / B with two decimals and an "x".
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'
}

# median VALUE...: the middle value (the upper one of an even count).
median() {
    printf '%s\n' "$@" | sort -n | sed -n "$(( $# / 2 + 1 ))p"
}

# row FIGURE OURS PEER PEER_VALUE RATIO TARGET: one line of bench/run's table.
row() {
    printf 'ROW\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@"
}

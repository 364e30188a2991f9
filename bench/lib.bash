# Shared by the bench/*.sh scripts: timing and peak memory of one command.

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

#!/usr/bin/env bash
# Download to disk from a loopback HTTPS server: the launcher's save_file against curl -o on the
# same server and body, with peak memory, and the memory the launcher's process gained while
# the body streamed.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
bin="$ZUVEK_BENCH_BIN/zuvek_download_bench"
mib="${ZUVEK_BENCH_DOWNLOAD_MIB:-512}"
runs="${ZUVEK_BENCH_RUNS:-5}"
work="$(mktemp -d)"
server=""
cleanup() {
    exec 3>&- || true
    [ -z "$server" ] || wait "$server" || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/server" "$work/out"
mkfifo "$work/stop"
"$bin" serve "$mib" "$work/server" <"$work/stop" &
server=$!
exec 3>"$work/stop"  # the server stops when this closes
for _ in $(seq 100); do
    [ -s "$work/server/port" ] && break
    sleep 0.1
done
url="https://127.0.0.1:$(cat "$work/server/port")/body"
ca="$work/server/ca.pem"

for ((i = 0; i < runs; i++)); do
    measure curl curl -sS --cacert "$ca" -o "$work/out/curl.bin" "$url"
    rm -f "$work/out/curl.bin"
    measure zuvek "$bin" fetch "$url" "$ca" "$work/out"
    rm -f "$work/out/body.exe"
done
read -r zt zm <<<"$(best zuvek)"
read -r ct cm <<<"$(best curl)"
growth="$(awk '$2 > m { m = $2 } END { printf "%.1f", m / 1024 }' "$work/zuvek.out")"
echo "download ${mib} MiB over loopback HTTPS: zuvek $(awk -v s="$zt" -v n="$mib" \
    'BEGIN { printf "%.0f", n / s }') MiB/s (peak ${zm} MiB, +${growth} MiB while streaming)" \
    "| curl -o $(awk -v s="$ct" -v n="$mib" 'BEGIN { printf "%.0f", n / s }') MiB/s" \
    "(peak ${cm} MiB) | zuvek/curl throughput $(awk -v a="$zt" -v b="$ct" \
    'BEGIN { printf "%.2f", b / a }')x"

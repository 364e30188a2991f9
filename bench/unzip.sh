#!/usr/bin/env bash
# Unpacking: the launcher's extraction against bsdtar -xf (libarchive) on the same archive of
# mixed files, with unzip -q and Python's zipfile beside it; then an archive with one large
# entry, to show that peak memory does not follow the largest entry.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
bin="$ZUVEK_BENCH_BIN/zuvek_unzip_bench"
mib="${ZUVEK_BENCH_ZIP_MIB:-300}"
files="${ZUVEK_BENCH_ZIP_FILES:-2000}"
big="${ZUVEK_BENCH_BIG_ENTRY_MIB:-1024}"
runs="${ZUVEK_BENCH_RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fresh() { rm -rf "$work/out" && mkdir "$work/out"; }

"$bin" make "$work/mixed.zip" "$mib" "$files"
for ((i = 0; i < runs; i++)); do
    fresh && measure zuvek "$bin" extract "$work/mixed.zip" "$work/out"
    fresh && measure bsdtar bsdtar -xf "$work/mixed.zip" -C "$work/out"
    fresh && measure unzip unzip -q "$work/mixed.zip" -d "$work/out"
    fresh && measure python python3 -c \
        'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
        "$work/mixed.zip" "$work/out"
done
read -r zt zm <<<"$(best zuvek)"
read -r bt bm <<<"$(best bsdtar)"
read -r ut um <<<"$(best unzip)"
read -r pt pm <<<"$(best python)"
echo "unzip ${mib} MiB, ${files} files: zuvek ${zt} s (peak ${zm} MiB) | bsdtar -xf ${bt} s" \
    "(${bm} MiB) | unzip -q ${ut} s (${um} MiB) | python zipfile ${pt} s (${pm} MiB)" \
    "| zuvek/bsdtar time $(awk -v a="$zt" -v b="$bt" 'BEGIN { printf "%.2f", a / b }')x"

[ "$big" -gt 0 ] || exit 0
rm -f "$work/mixed.zip"
"$bin" make "$work/big.zip" 0 0 "$big"
for ((i = 0; i < runs; i++)); do
    fresh && measure zuvek_big "$bin" extract "$work/big.zip" "$work/out"
    fresh && measure bsdtar_big bsdtar -xf "$work/big.zip" -C "$work/out"
done
read -r zt zbm <<<"$(best zuvek_big)"
read -r bt bm <<<"$(best bsdtar_big)"
echo "unzip one ${big} MiB entry: zuvek ${zt} s (peak ${zbm} MiB, ${zm} MiB for the mixed" \
    "archive) | bsdtar -xf ${bt} s (${bm} MiB)" \
    "| zuvek/bsdtar time $(awk -v a="$zt" -v b="$bt" 'BEGIN { printf "%.2f", a / b }')x"

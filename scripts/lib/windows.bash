# Shared by the scripts of the Windows cross-build. Source it; needs $root.

# Configures a MinGW-w64 build of the launcher, its updater and their tests against the prefix of
# scripts/windows-deps, without the stand-in server (it runs on Linux). The test and the packaging
# scripts share this one configuration, so that one build serves both. The launcher takes only
# builds signed with the key ZUVEK_UPDATE_PUBLIC_KEY names, as scripts/build says: unset, the
# tests' own; set empty, none.
# Usage: configure_windows_build BUILD_FOLDER DEPS_PREFIX
configure_windows_build() {
    local update_key="${ZUVEK_UPDATE_PUBLIC_KEY-$(cat "$root/tests/support/update-test-key.pub")}"
    # A build made against another prefix keeps the libraries it found there in its cache (Qt6_DIR
    # and the rest), so it would go on linking and shipping them: it starts afresh.
    local fresh=() stamp=$1/windows-deps-prefix
    if [ -f "$1/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$2" ]; then
        fresh=(--fresh)
    fi
    cmake "${fresh[@]}" -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DZUVEK_WINDOWS_DEPS="$2" \
        -DZUVEK_BUILD_SERVER=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DZUVEK_UPDATE_PUBLIC_KEY="$update_key" >/dev/null
    echo "$2" >"$stamp"
}

# The version the build carries, as its generated version source says.
build_version() {
    sed -n 's/.*PROJECT_VERSION\[\] = "\(.*\)";/\1/p' "$1/generated/version.cpp"
}

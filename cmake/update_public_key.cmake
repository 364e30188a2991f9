# Checks the build setting ZUVEK_UPDATE_PUBLIC_KEY: empty (updates taken unverified, said at
# every configure) or the base64 of an Ed25519 public key's 32 bytes. The tests' own key, whose
# private half lies in the repository, is named when a build without the tests carries it.
function(zuvek_check_update_public_key)
    set(key "${ZUVEK_UPDATE_PUBLIC_KEY}")
    if(key STREQUAL "")
        message(WARNING "ZUVEK_UPDATE_PUBLIC_KEY is empty: this launcher takes its updates "
                        "unverified. Set it to the store's public key (README, \"Signed launcher "
                        "builds\").")
        return()
    endif()
    string(LENGTH "${key}" length)
    # 32 bytes are 43 base64 digits, the last one with two zero bits, and one "=".
    if(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
        message(FATAL_ERROR "ZUVEK_UPDATE_PUBLIC_KEY is no Ed25519 public key in base64 "
                            "(44 characters): \"${key}\"")
    endif()
    file(READ "${PROJECT_SOURCE_DIR}/tests/support/update-test-key.pub" test_key)
    string(STRIP "${test_key}" test_key)
    if(key STREQUAL test_key AND NOT BUILD_TESTING)
        message(WARNING "ZUVEK_UPDATE_PUBLIC_KEY is the tests' key, whose private half is in the "
                        "repository: a launcher for players must carry the store's own key.")
    endif()
endfunction()

# Cross-builds for 64-bit Windows with Debian's MinGW-w64 and runs what it builds under wine.
# The POSIX thread model is the one whose libstdc++ has std::thread and std::mutex.
# Libraries come from the compiler's own sysroot and from the prefix scripts/windows-deps builds,
# given as -DZUVEK_WINDOWS_DEPS=<prefix> (or the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZUVEK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUVEK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUVEK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUVEK_MINGW_TRIPLET}-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The project's CMakeLists decides which programs carry the MinGW runtime inside them; static
# libraries are the default for what the project links itself.
if(NOT DEFINED ZLIB_USE_STATIC_LIBS)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
set(OPENSSL_USE_STATIC_LIBS ON)

if(NOT ZUVEK_WINDOWS_DEPS)
    set(ZUVEK_WINDOWS_DEPS "$ENV{ZUVEK_WINDOWS_DEPS}")
endif()
# try_compile projects read this file again and need the prefix as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUVEK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUVEK_MINGW_TRIPLET} ${ZUVEK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks at the Windows libraries only, never at the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZUVEK_WINDOWS_DEPS}/lib/pkgconfig:/usr/${ZUVEK_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

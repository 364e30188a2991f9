# Run at install time: puts the licence texts of the libraries the launcher links into the
# package's documentation folder, one file per Debian package: that package's own copyright file,
# which names its authors and carries its licence (or points at the system's copy of a common
# one, which every Debian system has).
#   ZUVEK_PROGRAM       the installed launcher
#   ZUVEK_LICENCE_DIR   where the texts go (DESTDIR included)
#   ZUVEK_HEADER_ONLY   packages whose code the launcher carries without linking a library
execute_process(COMMAND ldd "${ZUVEK_PROGRAM}" OUTPUT_VARIABLE linked COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "=> (/[^ ]+)" paths "${linked}")
set(packages ${ZUVEK_HEADER_ONLY})
foreach(path IN LISTS paths)
    string(REGEX REPLACE "^=> " "" path "${path}")
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
                    ERROR_QUIET)
    if(status EQUAL 0)
        string(REGEX REPLACE ":.*" "" owner "${owner}")
        list(APPEND packages ${owner})
    endif()
endforeach()
list(REMOVE_DUPLICATES packages)
file(MAKE_DIRECTORY "${ZUVEK_LICENCE_DIR}")
foreach(package IN LISTS packages)
    if(EXISTS "/usr/share/doc/${package}/copyright")
        file(COPY_FILE "/usr/share/doc/${package}/copyright" "${ZUVEK_LICENCE_DIR}/${package}")
    endif()
endforeach()

# Run at install time: writes the record that names this package build into the program folder,
# the version and the SHA-256 of every file there, in the form of sha256sum. The start-up
# program copies the folder to the user again exactly when this record changes, so it must cover
# every file it copies; hashing what was installed covers whatever the folder holds.
#   ZUVEK_PROGRAM_FOLDER  the installed program folder (DESTDIR included)
#   ZUVEK_VERSION         the project's version
file(GLOB programs RELATIVE "${ZUVEK_PROGRAM_FOLDER}" "${ZUVEK_PROGRAM_FOLDER}/*")
list(REMOVE_ITEM programs package-build)
list(SORT programs)
set(record "# zuvek-launcher ${ZUVEK_VERSION}\n")
foreach(program IN LISTS programs)
    if(NOT IS_DIRECTORY "${ZUVEK_PROGRAM_FOLDER}/${program}")
        file(SHA256 "${ZUVEK_PROGRAM_FOLDER}/${program}" sum)
        string(APPEND record "${sum}  ${program}\n")
    endif()
endforeach()
file(WRITE "${ZUVEK_PROGRAM_FOLDER}/package-build" "${record}")

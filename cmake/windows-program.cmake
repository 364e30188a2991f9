# The Windows face of a program: its icon, its version resource and its application manifest,
# compiled in as resources. The version is the project's unless given.
#   zuvek_windows_program(TARGET NAME DESCRIPTION [VERSION MAJOR.MINOR.PATCH])
function(zuvek_windows_program target name description)
    cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
    if(NOT ARG_VERSION)
        set(ARG_VERSION ${PROJECT_VERSION})
    endif()
    string(REPLACE "." "," ZUVEK_RC_VERSION_NUMBERS "${ARG_VERSION},0")
    set(ZUVEK_RC_VERSION ${ARG_VERSION})
    set(ZUVEK_RC_NAME ${name})
    set(ZUVEK_RC_DESCRIPTION ${description})
    set(dir ${PROJECT_BINARY_DIR}/windows-resources/${target})
    set(ZUVEK_RC_MANIFEST ${dir}/program.manifest)
    set(icon ${PROJECT_SOURCE_DIR}/packaging/windows/zuvek-launcher.ico)
    set(ZUVEK_RC_ICON ${icon})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in
                   ${ZUVEK_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/program.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/program.rc)
    # The resource compiler's dependency scan sees neither file.
    set_source_files_properties(${dir}/program.rc PROPERTIES
        OBJECT_DEPENDS "${ZUVEK_RC_MANIFEST};${icon}")
endfunction()

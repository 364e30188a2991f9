# The Windows face of a program: its icon, its version resource (from the project's one version)
# and its application manifest, compiled in as resources.
#   zuvek_windows_program(TARGET DESCRIPTION)
function(zuvek_windows_program target description)
    set(dir ${PROJECT_BINARY_DIR}/windows-resources/${target})
    set(ZUVEK_RC_NAME ${target})
    set(ZUVEK_RC_DESCRIPTION ${description})
    set(ZUVEK_RC_MANIFEST ${dir}/program.manifest)
    set(ZUVEK_RC_ICON "1 ICON \"${PROJECT_SOURCE_DIR}/packaging/windows/zuvek-launcher.ico\"")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in
                   ${ZUVEK_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/program.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/program.rc)
    # The resource compiler sees neither file as a dependency of its own.
    set_source_files_properties(${dir}/program.rc PROPERTIES
        OBJECT_DEPENDS "${ZUVEK_RC_MANIFEST};${PROJECT_SOURCE_DIR}/packaging/windows/zuvek-launcher.ico")
endfunction()

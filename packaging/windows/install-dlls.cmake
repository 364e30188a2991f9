# Run at install time: installs beside the launcher every DLL that it and its Qt plug-ins load,
# and the DLLs those load in turn, found in the folders where the Qt it is built with keeps its
# DLLs. The system's DLLs, those the MinGW sysroot has an import library for, stay out. A DLL that
# is neither stops the installation, so no layout ships without one of its DLLs. (CMake's own
# file(GET_RUNTIME_DEPENDENCIES) looks for lower-cased names, which a case-sensitive file system
# does not find.)
#   ZUVEK_PROGRAM       the launcher's executable
#   ZUVEK_PLUGINS       the Qt plug-ins it ships
#   ZUVEK_DLL_FOLDERS   where to look for DLLs
#   ZUVEK_OBJDUMP       the cross toolchain's objdump
#   ZUVEK_IMPORT_LIBS   the cross toolchain's folder of system import libraries
#   ZUVEK_STRIP         the cross toolchain's strip, for an installation with --strip
cmake_policy(VERSION 3.25)
if(NOT ZUVEK_OBJDUMP)
    message(FATAL_ERROR "the Windows release layout is made by the MinGW cross-build "
                        "(scripts/package-windows), whose objdump reads the programs' imports")
endif()

set(available)
foreach(folder IN LISTS ZUVEK_DLL_FOLDERS)
    file(GLOB dlls "${folder}/*.dll")
    list(APPEND available ${dlls})
endforeach()

set(queue "${ZUVEK_PROGRAM}" ${ZUVEK_PLUGINS})
set(seen)
set(shipped)
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${ZUVEK_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
        string(TOLOWER "${dll}" name)
        if(name IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${name})
        set(found)
        foreach(candidate IN LISTS available)
            get_filename_component(candidate_name "${candidate}" NAME)
            string(TOLOWER "${candidate_name}" candidate_name)
            if(candidate_name STREQUAL name)
                set(found "${candidate}")
                break()
            endif()
        endforeach()
        string(REGEX REPLACE "\\.dll$" "" stem "${name}")
        if(found)
            list(APPEND shipped "${found}")
            list(APPEND queue "${found}")
        elseif(NOT EXISTS "${ZUVEK_IMPORT_LIBS}/lib${stem}.a" AND NOT name MATCHES "^api-ms-")
            message(FATAL_ERROR "${file} needs ${dll}, which is neither shipped nor the system's")
        endif()
    endforeach()
endwhile()
file(INSTALL ${shipped} DESTINATION "${CMAKE_INSTALL_PREFIX}")

# The plug-ins, installed before this, are stripped with the rest.
if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE installed "${CMAKE_INSTALL_PREFIX}/*.dll")
    foreach(dll IN LISTS installed)
        execute_process(COMMAND "${ZUVEK_STRIP}" --strip-unneeded "${dll}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

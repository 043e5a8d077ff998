# Runs one golden script through `velmora-api repl` and compares the answer lines.
# -DTOOL=velmora-api -DSCRIPT=NAME.in -DDATA=fresh data folder; NAME.fake and NAME.out beside the
# script. The data folder's path is written "$DATA" in the expected lines.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(fake ${dir}/${name}.fake)
set(expected_file ${dir}/${name}.out)
file(REMOVE_RECURSE ${DATA})

# The first line of the script may name the options: "#! --workers --now 1772359200 ...".
file(STRINGS ${SCRIPT} first LIMIT_COUNT 1)
set(options "")
if(first MATCHES "^#! (.*)$")
    separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_1}")
endif()

execute_process(
    COMMAND ${TOOL} --data ${DATA} --tz UTC --store fake:${fake} --service fake:${fake}
            ${options} repl
    INPUT_FILE ${SCRIPT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "velmora-api answered ${status}\n${errors}")
endif()
string(REPLACE "${DATA}" "$DATA" output "${output}")

if(DEFINED ENV{VELMORA_UPDATE_GOLDEN})
    file(WRITE ${expected_file} "${output}")
    message(STATUS "wrote ${expected_file}")
    return()
endif()
file(READ ${expected_file} expected)
if(NOT output STREQUAL expected)
    file(WRITE ${DATA}.actual "${output}")
    message(FATAL_ERROR "the answers differ from ${expected_file}; they are in ${DATA}.actual\n"
                        "diff -u ${expected_file} ${DATA}.actual")
endif()

# Runs one golden script through `velmora-api repl` and compares the answer lines.
# -DTOOL=velmora-api -DSCRIPT=NAME.in -DDATA=fresh data folder; NAME.fake and NAME.out beside the
# script. The data folder's path is written "$DATA" in the expected lines, the tool's own path
# "$TOOL", and the AI access token (new at every start) "$TOKEN".
#
# A line "#! OPTIONS" names the options of a run ("#! --workers --now 1772359200 ..."); each such
# line after the first starts a new run of `velmora-api` on the same data folder, as a user who
# opens the app again on a later day. "$GOLDEN" in the options is this folder (for a run that
# answers from another fake file: "--store fake:$GOLDEN/NAME.day2.fake"). The answers of all the
# runs follow one another in NAME.out.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(fake ${dir}/${name}.fake)
set(expected_file ${dir}/${name}.out)
file(REMOVE_RECURSE ${DATA})

file(READ ${SCRIPT} rest)
set(output "")
set(run 0)
while(NOT rest STREQUAL "")
    # One run: up to the next "#!" line.
    string(FIND "${rest}" "\n#!" next)
    if(next EQUAL -1)
        set(section "${rest}")
        set(rest "")
    else()
        math(EXPR cut "${next} + 1")
        string(SUBSTRING "${rest}" 0 ${cut} section)
        string(SUBSTRING "${rest}" ${cut} -1 rest)
    endif()
    set(options "")
    if(section MATCHES "^#! ([^\n]*)")
        string(REPLACE "$GOLDEN" "${dir}" line "${CMAKE_MATCH_1}")
        separate_arguments(options UNIX_COMMAND "${line}")
    endif()
    set(input ${DATA}.run${run}.in)
    file(WRITE ${input} "${section}")
    execute_process(
        COMMAND ${TOOL} --data ${DATA} --tz UTC --store fake:${fake} --service fake:${fake}
                ${options} repl
        INPUT_FILE ${input}
        OUTPUT_VARIABLE answers
        ERROR_VARIABLE errors
        RESULT_VARIABLE status
        TIMEOUT 120)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "velmora-api answered ${status} in run ${run}\n${errors}")
    endif()
    string(APPEND output "${answers}")
    math(EXPR run "${run} + 1")
endwhile()
string(REPLACE "${DATA}" "$DATA" output "${output}")
# The tool names itself by its resolved path.
get_filename_component(tool_path ${TOOL} REALPATH)
string(REPLACE "${tool_path}" "$TOOL" output "${output}")
string(REPLACE "${TOOL}" "$TOOL" output "${output}")
string(REGEX REPLACE "\"token\":\"[A-Za-z0-9_-]+\"" "\"token\":\"$TOKEN\"" output "${output}")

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

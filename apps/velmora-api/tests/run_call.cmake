# `velmora-api call`: the answer and exit 0, the error object and exit 1, exit 2 for a command
# line that does not read, arguments from the standard input. -DTOOL=velmora-api -DDATA=folder
file(REMOVE_RECURSE ${DATA})
set(base ${TOOL} --data ${DATA} --tz UTC --store offline --service offline --now 1772359200)

function(expect status expected)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE got
                    TIMEOUT 60)
    if(NOT got EQUAL status)
        message(FATAL_ERROR "${ARGN}: exit ${got}, not ${status}\n${out}${err}")
    endif()
    if(NOT "${expected}" STREQUAL "" AND NOT out STREQUAL "${expected}\n")
        message(FATAL_ERROR "${ARGN}:\n${out}\nnot\n${expected}")
    endif()
endfunction()

expect(0 [[{"folders":[],"products":[]}]] ${base} call library)
expect(1 [[{"code":"NOT_FOUND","detail":null,"message":"There is no “Status”.","retryAt":null}]]
       ${base} call Status)
expect(1 [[{"code":"VALIDATION_FAILED","detail":"on: invalid type: null, expected a boolean","message":"Something in that request was not right.","retryAt":null}]]
       ${base} call pause)
expect(1 [[{"code":"VALIDATION_FAILED","detail":"the arguments are not JSON","message":"Something in that request was not right.","retryAt":null}]]
       ${base} call pause "{on")
expect(0 [[{"id":1}]] ${base} call folder.add [[{"name":"Work"}]])
file(WRITE ${DATA}.args [[{"name": "Play"}]])
execute_process(COMMAND ${base} call folder.add - INPUT_FILE ${DATA}.args
                OUTPUT_VARIABLE out RESULT_VARIABLE got)
if(NOT got EQUAL 0 OR NOT out STREQUAL "{\"id\":2}\n")
    message(FATAL_ERROR "arguments from the standard input: exit ${got}: ${out}")
endif()
expect(0 [[{"folders":[{"id":1,"name":"Work"},{"id":2,"name":"Play"}],"products":[]}]]
       ${base} call library)
expect(2 "" ${TOOL} call library)
# --help prints what the command does and ends with 0, opening nothing.
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE got)
if(NOT got EQUAL 0 OR NOT out MATCHES "^usage: velmora-api --data DIR" OR NOT out MATCHES
   "--service S +live \\(the default\\)" OR NOT err STREQUAL "")
    message(FATAL_ERROR "--help: exit ${got}\n${out}${err}")
endif()
expect(2 "" ${TOOL} --data ${DATA} --store nowhere call library)
# A fake file that does not read is the command line's fault as well.
file(WRITE ${DATA}.fake [[{"store": {"serch": {}}}]])
expect(2 "" ${TOOL} --data ${DATA} --store fake:${DATA}.fake call library)

# An engine that does not open answers its error as a call's error would be, with exit 1.
file(REMOVE_RECURSE ${DATA}.damaged)
file(MAKE_DIRECTORY ${DATA}.damaged)
file(WRITE ${DATA}.damaged/velmora.db "This is not a database, whatever its name says.\n")
string(REPLACE "--data;${DATA}" "--data;${DATA}.damaged" damaged "${base}")
set(damaged_error [[{"code":"DATA_DAMAGED","detail":null,"message":"The data file is damaged. Restore the last backup.","retryAt":null}]])
expect(1 "${damaged_error}" ${damaged} call library)
execute_process(COMMAND ${damaged} repl INPUT_FILE ${DATA}.args OUTPUT_VARIABLE out
                RESULT_VARIABLE got)
if(NOT got EQUAL 1 OR NOT out STREQUAL "{\"error\":${damaged_error}}\n")
    message(FATAL_ERROR "repl on a damaged data file: exit ${got}: ${out}")
endif()

# --events: the engine's events on the standard error, one line each, the answers unchanged.
execute_process(COMMAND ${base} --events call alerts.sample OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE got)
if(NOT got EQUAL 0 OR NOT out STREQUAL "null\n" OR NOT err MATCHES "^{\"body\":\"[^\n]+\",\"title\":\"[^\n]+\",\"type\":\"notify\"}\n$")
    message(FATAL_ERROR "--events: exit ${got}\n${out}\n${err}")
endif()

# A second start on a folder another program has open waits for it briefly, then answers that the
# folder is in use, with exit 1. The first one here is a session kept open by its input; the
# second starts once the first has answered (and so holds the folder).
file(WRITE ${DATA}.hold "{\"method\":\"library\"}\n")
execute_process(COMMAND sh -c "cat \"$0\"; sleep 8" ${DATA}.hold
                COMMAND ${base} repl
                COMMAND sh -c "read answer && exec \"$@\"" sh ${base} call library
                OUTPUT_VARIABLE out RESULTS_VARIABLE got TIMEOUT 60)
set(in_use [[{"code":"DATA_IN_USE","detail":"another program holds the lock on ]]
    "${DATA}/velmora.lock" [[","message":"Velmora is already using this data folder in another program.","retryAt":null}]])
string(JOIN "" in_use ${in_use})
list(GET got 2 second)
if(NOT second EQUAL 1 OR NOT out STREQUAL "${in_use}\n")
    message(FATAL_ERROR "a second start beside an open session: exit ${got}: ${out}")
endif()
expect(0 [[{"folders":[{"id":1,"name":"Work"},{"id":2,"name":"Play"}],"products":[]}]]
       ${base} call library)

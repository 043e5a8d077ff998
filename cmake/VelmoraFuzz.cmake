# velmora_fuzz_target(NAME <name> SOURCE <file> DEPS <targets...>)
#
# One reader of outside input driven through `LLVMFuzzerTestOneInput` in <file>. Its corpus lives
# in corpus/<name>/ beside the file (small inputs, and every input that ever made it fail).
#
# - With VELMORA_FUZZ (clang only), the libFuzzer program fuzz_<name>.
# - With VELMORA_TESTS, the program replay_<name> feeds every corpus file once to the same entry
#   and CTest runs it as fuzz_replay.<name>, so the normal build keeps every finding fixed.
function(velmora_fuzz_target)
    cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${ARG_NAME})
    if(VELMORA_FUZZ)
        add_executable(fuzz_${ARG_NAME} ${ARG_SOURCE})
        target_link_libraries(fuzz_${ARG_NAME} PRIVATE ${ARG_DEPS})
        target_link_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer)
        set_target_properties(fuzz_${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                         ${CMAKE_BINARY_DIR}/fuzz_targets)
    endif()
    if(VELMORA_TESTS)
        add_executable(replay_${ARG_NAME} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
        target_link_libraries(replay_${ARG_NAME} PRIVATE ${ARG_DEPS})
        add_test(NAME fuzz_replay.${ARG_NAME} COMMAND replay_${ARG_NAME} ${corpus})
    endif()
endfunction()

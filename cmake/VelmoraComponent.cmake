# velmora_component(NAME <name> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Builds the library velmora_<name> from components/<name>/src (every .cpp below it) with the
# public headers in components/<name>/include, and, when tests are on, the test program
# velmora_<name>_tests from every .cpp below components/<name>/tests.
function(velmora_component)
    cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
    set(lib velmora_${ARG_NAME})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    if(sources)
        add_library(${lib} STATIC ${sources})
        target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
    else()
        # A component whose sources have not been written yet: headers only.
        add_library(${lib} INTERFACE)
        target_include_directories(${lib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
    endif()
    add_library(velmora::${ARG_NAME} ALIAS ${lib})

    if(VELMORA_TESTS)
        file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
        if(tests)
            set(exe ${lib}_tests)
            add_executable(${exe} ${tests})
            target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                      ${CMAKE_CURRENT_SOURCE_DIR}/src)
            target_link_libraries(${exe} PRIVATE ${lib} velmora_testing ${ARG_TEST_DEPS})
            # Test cases name only the members they are about (designated initializers, the rest
            # at their defaults), which g++ 12 reports as missing initializers.
            target_compile_options(${exe} PRIVATE -Wno-missing-field-initializers)
            gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
                                 PROPERTIES ENVIRONMENT "VELMORA_FIXTURES=${VELMORA_FIXTURES}")
        endif()
    endif()
endfunction()

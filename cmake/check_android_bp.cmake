# Checks that Android.bp builds the same sources as CMake: the library from bandrec_core's list,
# the test module from the library, the test support and the unit tests.
# Run as: cmake -DSOURCE_DIR=<checkout> -P check_android_bp.cmake

# The .cpp files of the CMake target `name` declared in `file`, relative to the checkout.
function(cmake_sources file command name prefix out)
    file(READ "${file}" text)
    string(REGEX MATCH "${command}\\(${name}[^)]*\\)" block "${text}")
    if(block STREQUAL "")
        message(FATAL_ERROR "no ${command}(${name}) in ${file}")
    endif()
    string(REGEX MATCHALL "[^ \t\n()]+\\.cpp" sources "${block}")
    set(result "")
    foreach(source IN LISTS sources)
        string(REPLACE "\${PROJECT_SOURCE_DIR}/" "" source "${source}")
        if(NOT source MATCHES "^src/")
            set(source "${prefix}${source}")
        endif()
        list(APPEND result "${source}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The srcs of the Android.bp module whose type is `type`.
function(blueprint_sources type out)
    file(READ "${SOURCE_DIR}/Android.bp" text)
    string(REGEX MATCH "${type} {[^}]*}" block "${text}")
    string(REGEX MATCH "srcs: \\[[^]]*\\]" srcs "${block}")
    string(REGEX MATCHALL "\"[^\"]+\"" quoted "${srcs}")
    string(REPLACE "\"" "" sources "${quoted}")
    set(${out} "${sources}" PARENT_SCOPE)
endfunction()

function(expect_same what expected actual)
    list(SORT expected)
    list(SORT actual)
    if(NOT expected STREQUAL actual)
        set(missing ${expected})
        set(extra ${actual})
        if(actual)
            list(REMOVE_ITEM missing ${actual})
        endif()
        if(expected)
            list(REMOVE_ITEM extra ${expected})
        endif()
        message(FATAL_ERROR "Android.bp ${what} differs from CMake: missing [${missing}], "
                            "extra [${extra}]")
    endif()
endfunction()

cmake_sources("${SOURCE_DIR}/CMakeLists.txt" add_library bandrec_core "" library)
cmake_sources("${SOURCE_DIR}/tests/CMakeLists.txt" add_library bandrec_test_support "tests/" support)
cmake_sources("${SOURCE_DIR}/tests/CMakeLists.txt" add_executable bandrec_unit_tests "tests/" unit)

blueprint_sources(cc_library_shared bpLibrary)
blueprint_sources(cc_test bpTests)

expect_same("cc_library_shared srcs" "${library}" "${bpLibrary}")
expect_same("cc_test srcs" "${library};${support};${unit}" "${bpTests}")
message(STATUS "Android.bp names the same sources as CMake")

# The demo: writes a sample log root into a new temporary folder, runs one recycle of it that
# must clear, and removes the folder again. Run by .ci/demo and by the `demo` target, with
# RECYCLE and SAMPLE_ROOT set to the two tools.

# How much the recycle must free: enough for some 30 removals, about 16 s at two a second.
set(demoFreeM 30)

# A path with no "EE" in it, short enough that every listed file stays within 255 characters.
set(tmp "$ENV{TMPDIR}")
string(LENGTH "${tmp}" tmpLength)
if(tmp STREQUAL "" OR tmpLength GREATER 160 OR tmp MATCHES "EE")
    set(tmp "/tmp")
endif()
string(RANDOM LENGTH 8 ALPHABET "0123456789abcdef" suffix)
set(root "${tmp}/bandrec-demo-${suffix}")

message(STATUS "bandrec-sample-root ${root}")
execute_process(COMMAND "${SAMPLE_ROOT}" "${root}"
    OUTPUT_VARIABLE sample OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
message(STATUS "${sample}")
if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "bandrec-sample-root failed")
endif()
if(NOT sample MATCHES " ([0-9]+) M;")
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "no size in: ${sample}")
endif()
math(EXPR recycleSize "${CMAKE_MATCH_1} - ${demoFreeM}")

message(STATUS "bandrec-recycle ${root} ${recycleSize}")
execute_process(COMMAND "${RECYCLE}" "${root}" "${recycleSize}"
    OUTPUT_VARIABLE summary OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
message(STATUS "${summary}")
file(REMOVE_RECURSE "${root}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "bandrec-recycle failed")
endif()
if(NOT summary MATCHES "after ([0-9]+) M")
    message(FATAL_ERROR "no summary from bandrec-recycle")
endif()
if(CMAKE_MATCH_1 GREATER recycleSize)
    message(FATAL_ERROR "the recycle did not clear: ${CMAKE_MATCH_1} M left, ${recycleSize} M allowed")
endif()
message(STATUS "cleared: ${CMAKE_MATCH_1} M left of ${recycleSize} M allowed")

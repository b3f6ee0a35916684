# Checks the public header as its callers meet it. CHECK=c: a C compiler refuses it with its own
# #error. CHECK=macros: after it, a C++ file has no macro that the headers it includes
# (<pthread.h>, <stdint.h>, <atomic>) do not give it, but the header's include guard.
# Run as: cmake -DCOMPILER=<c++ compiler> -DINCLUDE_DIR=<include/> -DWORK_DIR=<scratch> -DCHECK=c|macros
#         -P check_public_header.cmake
set(header "bandrecrecycle/bandrecrecycle.h")
set(guard "BANDRECRECYCLE_BANDRECRECYCLE_H")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(CHECK STREQUAL "c")
    file(WRITE "${WORK_DIR}/caller.c" "#include <${header}>\n")
    execute_process(
        COMMAND ${COMPILER} -x c -fsyntax-only -I "${INCLUDE_DIR}" "${WORK_DIR}/caller.c"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    if(result EQUAL 0)
        message(FATAL_ERROR "a C compiler took ${header}")
    endif()
    if(NOT out MATCHES "#error \"?bandrecrecycle.h is C\\+\\+ only")
        message(FATAL_ERROR "a C compiler refused ${header}, but not with its #error:\n${out}")
    endif()
    message(STATUS "C refuses ${header} with its #error")
elseif(CHECK STREQUAL "macros")
    # The names of the macros defined at the end of a C++ file that includes `includes`.
    function(macro_names includes out)
        set(text "")
        foreach(include IN LISTS includes)
            string(APPEND text "#include <${include}>\n")
        endforeach()
        file(WRITE "${WORK_DIR}/macros.cpp" "${text}")
        execute_process(
            COMMAND ${COMPILER} -x c++ -std=c++17 -dM -E -I "${INCLUDE_DIR}" "${WORK_DIR}/macros.cpp"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE text
            ERROR_VARIABLE errors)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "cannot preprocess [${includes}]:\n${errors}")
        endif()
        string(REGEX MATCHALL "#define [A-Za-z0-9_]+" names "${text}")
        list(TRANSFORM names REPLACE "^#define " "")
        set(${out} "${names}" PARENT_SCOPE)
    endfunction()
    macro_names("pthread.h;stdint.h;atomic" before)
    macro_names("${header}" after)
    list(REMOVE_ITEM after ${before})
    if(NOT after STREQUAL guard)
        message(FATAL_ERROR "${header} leaves these macros defined: [${after}]; only ${guard} may be")
    endif()
    message(STATUS "${header} leaves no macro defined but ${guard}")
else()
    message(FATAL_ERROR "CHECK must be c or macros")
endif()

# Checks that check_android_bp.cmake refuses an Android.bp with one fault in it: each fault below
# is one edit of the checkout's Android.bp, checked in a copy. The copy as it is must pass.
# Run as: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -P check_android_bp_faults.cmake
set(check "${SOURCE_DIR}/cmake/check_android_bp.cmake")
set(copy "${WORK_DIR}/Android.bp")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${SOURCE_DIR}/Android.bp" original)

# Runs the check on `text`; `passed` tells whether it passed, `output` what it said.
function(check_blueprint text passed output)
    file(WRITE "${copy}" "${text}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DBLUEPRINT=${copy} -P ${check}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    if(result EQUAL 0)
        set(${passed} TRUE PARENT_SCOPE)
    else()
        set(${passed} FALSE PARENT_SCOPE)
    endif()
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")

# The fault `what`: Android.bp with `from` replaced by `to`; the check must refuse it, naming
# `named` in its message.
function(expect_refused what from to named)
    string(FIND "${original}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "fault \"${what}\": Android.bp no longer holds [${from}]")
    endif()
    string(REPLACE "${from}" "${to}" faulty "${original}")
    check_blueprint("${faulty}" passed out)
    if(passed)
        set(failures "${failures}\n  passed with ${what}" PARENT_SCOPE)
    elseif(NOT out MATCHES "${named}")
        set(failures "${failures}\n  ${what}: refused without naming ${named}:\n${out}"
            PARENT_SCOPE)
    endif()
endfunction()

check_blueprint("${original}" passed out)
if(NOT passed)
    message(FATAL_ERROR "the check refuses the copy of Android.bp as it is:\n${out}")
endif()

# The sources, the warnings and the version script CMake also has.
expect_refused("a library source left out" "        \"src/fs/removal.cpp\",\n" ""
    "libbandrecrecycle_defaults srcs")
expect_refused("-Werror left out" "        \"-Werror\",\n" ""
    "libbandrecrecycle_defaults warnings")
expect_refused("a fuzzer built twice, another not at all"
    "srcs: [\"fuzz/recycle_memory_fuzz.cpp\"]" "srcs: [\"fuzz/recycle_run_fuzz.cpp\"]"
    "cc_fuzz srcs")
expect_refused("another version script" "version_script: \"src/libbandrecrecycle.map.txt\""
    "version_script: \"src/other.map.txt\"" "version_script")
# Exceptions and RTTI as the platform has them.
expect_refused("the library without exceptions"
    "        \"-fvisibility-inlines-hidden\",\n    ],\n    cppflags: [\"-fexceptions\"],\n"
    "        \"-fvisibility-inlines-hidden\",\n    ],\n" "libbandrecrecycle cppflags")
expect_refused("exceptions turned off again for the library"
    "    cppflags: [\"-fexceptions\"],\n    version_script"
    "    cppflags: [\"-fexceptions\", \"-fno-exceptions\"],\n    version_script"
    "turns exceptions off")
expect_refused("the library with RTTI" "    vendor_available: true,\n"
    "    vendor_available: true,\n    rtti: true,\n" "RTTI")
expect_refused("the tests without exceptions"
    "    local_include_dirs: [\"tests\"],\n    cppflags: [\"-fexceptions\"],\n"
    "    local_include_dirs: [\"tests\"],\n" "libbandrecrecycle_tests cppflags")
expect_refused("the fuzzers without exceptions"
    "    cflags: [\"-DBANDREC_SCOPED_PAUSES_ONLY\"],\n    cppflags: [\"-fexceptions\"],\n"
    "    cflags: [\"-DBANDREC_SCOPED_PAUSES_ONLY\"],\n" "_fuzz cppflags")
# What a device tree needs of the modules.
expect_refused("the library not vendor-available" "    vendor_available: true,\n" ""
    "vendor_available")
expect_refused("the library kept from vendors" "vendor_available: true,"
    "vendor_available: false," "vendor_available")
expect_refused("libbase's headers left out" "    header_libs: [\"libbase_headers\"],\n" ""
    "header_libs")
expect_refused("the tests in no suite" "    test_suites: [\"general-tests\"],\n" ""
    "test_suites")
expect_refused("the tests without a generated config" "auto_gen_config: true,"
    "auto_gen_config: false," "auto_gen_config")
expect_refused("a fuzzer seeded with another's corpus" "fuzz/corpus/line_splitter_fuzz/*"
    "fuzz/corpus/index_reader_fuzz/*" "corpus")
# The license.
expect_refused("no default license"
    "    default_applicable_licenses: [\"libbandrecrecycle_license\"],\n" ""
    "default_applicable_licenses")
expect_refused("another license kind" "SPDX-license-identifier-Apache-2.0"
    "SPDX-license-identifier-MIT" "license_kinds")
expect_refused("another license text" "license_text: [\"LICENSE\"]"
    "license_text: [\"NOTICE\"]" "license_text")

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "check_android_bp.cmake missed faults:${failures}")
endif()
message(STATUS "check_android_bp.cmake refuses every fault")

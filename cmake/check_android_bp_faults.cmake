# Checks that check_android_bp.cmake refuses an Android.bp, or a file of android/, with one fault
# in it: each fault below is one edit of the checkout's file, checked in a copy of Android.bp and
# android/. The copies as they are must pass.
# Run as: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -P check_android_bp_faults.cmake
set(check "${SOURCE_DIR}/cmake/check_android_bp.cmake")
set(copy "${WORK_DIR}/Android.bp")
set(deviceCopy "${WORK_DIR}/android")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${SOURCE_DIR}/Android.bp" original)
set(deviceFiles bandrec-recycle.rc sepolicy/file_contexts sepolicy/file.te
    sepolicy/bandrec_recycle.te sepolicy/property.te sepolicy/property_contexts)

# Copies android/ as it is, but for `file`, which gets `text`.
function(copy_device_files file text)
    file(REMOVE_RECURSE "${deviceCopy}")
    foreach(name IN LISTS deviceFiles)
        if(name STREQUAL file)
            file(WRITE "${deviceCopy}/${name}" "${text}")
        else()
            configure_file("${SOURCE_DIR}/android/${name}" "${deviceCopy}/${name}" COPYONLY)
        endif()
    endforeach()
endfunction()

# Runs the check on `text` as Android.bp; `passed` tells whether it passed, `output` what it said.
function(check_blueprint text passed output)
    file(WRITE "${copy}" "${text}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DBLUEPRINT=${copy}
            -DDEVICE_DIR=${deviceCopy} -P ${check}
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
    # CMake wraps a message's lines at blanks.
    string(REGEX REPLACE "[ \n]+" " " flat "${out}")
    if(passed)
        set(failures "${failures}\n  passed with ${what}" PARENT_SCOPE)
    elseif(NOT flat MATCHES "${named}")
        set(failures "${failures}\n  ${what}: refused without naming ${named}:\n${out}"
            PARENT_SCOPE)
    endif()
endfunction()

# The fault `what` in the file `name` of android/: `from` replaced by `to`; the check must refuse
# it, naming `named`.
function(expect_device_refused name what from to named)
    file(READ "${SOURCE_DIR}/android/${name}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "fault \"${what}\": android/${name} no longer holds [${from}]")
    endif()
    string(REPLACE "${from}" "${to}" faulty "${text}")
    copy_device_files("${name}" "${faulty}")
    check_blueprint("${original}" passed out)
    copy_device_files("" "")
    # CMake wraps a message's lines at blanks.
    string(REGEX REPLACE "[ \n]+" " " flat "${out}")
    if(passed)
        set(failures "${failures}\n  passed with ${what}" PARENT_SCOPE)
    elseif(NOT flat MATCHES "${named}")
        set(failures "${failures}\n  ${what}: refused without naming ${named}:\n${out}"
            PARENT_SCOPE)
    endif()
endfunction()

copy_device_files("" "")
check_blueprint("${original}" passed out)
if(NOT passed)
    message(FATAL_ERROR "the check refuses the copy of Android.bp as it is:\n${out}")
endif()

# The sources, the warnings and the version script CMake also has.
expect_refused("a library source left out" "        \"src/fs/removal.cpp\",\n" ""
    "libbandrecrecycle_defaults srcs")
expect_refused("-Werror left out" "        \"-Werror\",\n" ""
    "libbandrecrecycle_flags warnings")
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
expect_refused("the recycle tool without the library's exceptions"
    "    cppflags: [\"-fexceptions\"],\n    static_libs:" "    static_libs:"
    "bandrec-recycle compiles without -fexceptions")
expect_refused("the index reader without the library's exceptions"
    "    cppflags: [\"-fexceptions\"],\n    shared_libs: [\n        \"liblog\",\n        \"libvtlog\",\n    ],\n}"
    "    shared_libs: [\n        \"liblog\",\n        \"libvtlog\",\n    ],\n}"
    "index_reader compiles without -fexceptions")
expect_refused("the library with RTTI" "    vendor: true,\n    cflags: [\n"
    "    vendor: true,\n    rtti: true,\n    cflags: [\n" "RTTI")
expect_refused("the tests without exceptions"
    "    local_include_dirs: [\"tests\"],\n    cppflags: [\"-fexceptions\"],\n"
    "    local_include_dirs: [\"tests\"],\n" "libbandrecrecycle_tests cppflags")
expect_refused("the fuzzers without exceptions"
    "    cflags: [\"-DBANDREC_SCOPED_PAUSES_ONLY\"],\n    cppflags: [\"-fexceptions\"],\n"
    "    cflags: [\"-DBANDREC_SCOPED_PAUSES_ONLY\"],\n" "_fuzz cppflags")
# What a device tree needs of the modules.
expect_refused("the library not for the vendor image" "    vendor: true,\n    cflags: [\n"
    "    cflags: [\n" "libbandrecrecycle vendor")
expect_refused("the library with a system-side variant too" "    vendor: true,\n    cflags: [\n"
    "    vendor_available: true,\n    cflags: [\n" "libbandrecrecycle vendor")
expect_refused("the library both for the vendor image and system-side"
    "    vendor: true,\n    cflags: [\n" "    vendor: true,\n    vendor_available: true,\n    cflags: [\n"
    "vendor_available")
expect_refused("the index-reader fuzzer without its input limit"
    "    fuzz_config: {\n        libfuzzer_options: [\"max_len=1024\"],\n    },\n" ""
    "libfuzzer_options")
expect_refused("the index-reader fuzzer with another input limit" "max_len=1024" "max_len=4096"
    "libfuzzer_options")
expect_refused("libbase's headers left out" "    header_libs: [\"libbase_headers\"],\n" ""
    "header_libs")
expect_refused("the tests in no suite" "    test_suites: [\"general-tests\"],\n" ""
    "test_suites")
expect_refused("the tests without a generated config" "auto_gen_config: true,"
    "auto_gen_config: false," "auto_gen_config")
expect_refused("the tests not run as root" "    require_root: true,\n" "" "require_root")
expect_refused("a fuzzer seeded with another's corpus" "fuzz/corpus/line_splitter_fuzz/*"
    "fuzz/corpus/index_reader_fuzz/*" "corpus")
# The recycle tool.
string(REGEX MATCH "\n// The recycle tool[^\n]*\n(//[^\n]*\n)*cc_binary {\n([ ][^\n]*\n|\n)*}\n"
    toolModule "${original}")
expect_refused("the tool left out" "${toolModule}" "" "no module named bandrec-recycle")
expect_refused("the tool as another module type" "cc_binary {" "cc_library_static {"
    "bandrec-recycle module type")
expect_refused("the tool without the flags"
    "    name: \"bandrec-recycle\",\n    defaults: [\"libbandrecrecycle_flags\"],\n"
    "    name: \"bandrec-recycle\",\n" "does not take libbandrecrecycle_flags")
# One library on the device: the tool links it and compiles none of its sources in.
expect_refused("the tool compiling the library's sources in"
    "    name: \"bandrec-recycle\",\n    defaults: [\"libbandrecrecycle_flags\"],\n"
    "    name: \"bandrec-recycle\",\n    defaults: [\"libbandrecrecycle_defaults\"],\n"
    "compiles the library's sources in")
expect_refused("the tool compiling a library source in"
    "        \"tools/recycle/recycle_main.cpp\",\n"
    "        \"tools/recycle/recycle_main.cpp\",\n        \"src/driver/recycle_entry.cpp\",\n"
    "compiles the library's source src/driver/recycle_entry.cpp in")
expect_refused("the tool not linked to the library"
    "        \"libbandrecrecycle\",\n        \"libjsoncpp\",\n"
    "        \"libjsoncpp\",\n" "bandrec-recycle shared_libs")
expect_refused("the index reader with the entry points and the mutex"
    "        \"src/platform/vtlog_filter.cpp\",\n    ],\n    cppflags"
    "        \"src/platform/vtlog_filter.cpp\",\n        \"src/driver/recycle_entry.cpp\",\n    ],\n    cppflags"
    "defines the library's exports")
expect_refused("the index reader compiling all the library's sources"
    "    name: \"libbandrecrecycle_index_reader\",\n    defaults: [\"libbandrecrecycle_flags\"],"
    "    name: \"libbandrecrecycle_index_reader\",\n    defaults: [\"libbandrecrecycle_defaults\"],"
    "compiles all the library's sources")
expect_refused("the index reader without a source it needs"
    "        \"src/index/line_splitter.cpp\",\n        \"src/index/root_spelling.cpp\",\n        \"src/index/top_index_reader.cpp\",\n        \"src/platform/log.cpp\",\n        \"src/platform/vtlog_filter.cpp\",\n"
    "        \"src/index/root_spelling.cpp\",\n        \"src/index/top_index_reader.cpp\",\n        \"src/platform/log.cpp\",\n        \"src/platform/vtlog_filter.cpp\",\n"
    "needs src/index/line_splitter.cpp")
expect_refused("the tool for the system image" "    vendor: true,\n    srcs: [\n" "    srcs: [\n"
    "bandrec-recycle vendor")
expect_refused("the tool without its main" "        \"tools/recycle/recycle_main.cpp\",\n" ""
    "bandrec-recycle srcs")
expect_refused("the tool without a source it needs" "        \"tools/common/tree_size.cpp\",\n" ""
    "needs tools/common/tree_size.cpp")
expect_refused("the tool with another tool's source" "        \"tools/common/tree_size.cpp\",\n"
    "        \"tools/common/tree_size.cpp\",\n        \"tools/plan/plan_main.cpp\",\n"
    "tools/plan/plan_main.cpp is not a source")
expect_refused("the tool with a warning turned off"
    "    cflags: [\"-DBANDREC_BANNER_VERSION=\\\"V4.W1442.1\\\"\"],"
    "    cflags: [\"-DBANDREC_BANNER_VERSION=\\\"V4.W1442.1\\\"\", \"-Wno-unused\"],"
    "bandrec-recycle warnings")
expect_refused("the tool with another banner version" "V4.W1442.1\\\"\"]" "V4.W1442.2\\\"\"]"
    "BANDREC_BANNER_VERSION")
expect_refused("the tool without its headers" "    local_include_dirs: [\"tools\"],\n" ""
    "local_include_dirs")
expect_refused("the tool not linked to libvtlog"
    "        \"libvtlog\",\n    ],\n    init_rc:" "    ],\n    init_rc:" "bandrec-recycle shared_libs")
expect_refused("the tool without its init script" "    init_rc: [\"android/bandrec-recycle.rc\"],\n"
    "" "init_rc")

# The init script and the SELinux samples.
set(rc bandrec-recycle.rc)
expect_device_refused(${rc} "the service running another binary" "/vendor/bin/bandrec-recycle "
    "/system/bin/bandrec-recycle " "not the vendor binary")
expect_device_refused(${rc} "the root outside /data/vendor" " /data/vendor/bandrec $"
    " /data/log/bandrec $" "not a folder beneath /data/vendor")
expect_device_refused(${rc} "no recycle size" " \${vendor.bandrec.recycle_size:-600}" ""
    "the root and the size")
expect_device_refused(${rc} "a recycle size that is no number" ":-600}" ":-big}"
    "recycle size")
expect_device_refused(${rc} "the service not oneshot" "    oneshot\n" "" "no oneshot")
expect_device_refused(${rc} "the service started with its class" "    disabled\n" ""
    "no disabled")
expect_device_refused(${rc} "the service as root" "    user vendor_bandrec\n"
    "    user root\n" "as user root")
expect_device_refused(${rc} "the service with no group" "    group vendor_bandrec\n" ""
    "no group")
expect_device_refused(${rc} "no trigger starts the service" "    start vendor.bandrec-recycle\n"
    "    start vendor.other\n" "no property trigger")
expect_device_refused(${rc} "the operands without -- before them"
    "/vendor/bin/bandrec-recycle -- /data" "/vendor/bin/bandrec-recycle /data" "--, the root")
expect_device_refused(${rc} "a stop that kills at once" "    gentle_kill\n" "" "no gentle_kill")
expect_device_refused(${rc} "no task profile" "    task_profiles ServiceCapacityLow\n" ""
    "no task_profiles")
expect_device_refused(${rc} "another task profile" "task_profiles ServiceCapacityLow"
    "task_profiles ProcessCapacityHigh" "without ServiceCapacityLow")
expect_device_refused(${rc} "the default CPU priority" "    priority 10\n" "" "no priority")
expect_device_refused(${rc} "a CPU priority above the default" "    priority 10\n"
    "    priority -10\n" "not a background one")
expect_device_refused(${rc} "the default I/O priority" "    ioprio be 7\n" "" "no ioprio")
expect_device_refused(${rc} "the idle I/O class" "    ioprio be 7\n" "    ioprio idle 7\n"
    "not best-effort")
expect_device_refused(${rc} "an I/O priority above the default" "    ioprio be 7\n"
    "    ioprio be 2\n" "not best-effort")
expect_device_refused(${rc} "the device's default size not taken at boot"
    "vendor_bandrec vendor_bandrec\n    setprop vendor.bandrec.recycle_size \${ro.vendor.bandrec.recycle_size:-600}\n"
    "vendor_bandrec vendor_bandrec\n" "default at boot")
expect_device_refused(${rc} "a size set for one run kept for the next"
    "    setprop vendor.bandrec.recycle 0\n    setprop vendor.bandrec.recycle_size \${ro.vendor.bandrec.recycle_size:-600}\n"
    "    setprop vendor.bandrec.recycle 0\n" "after no run")
expect_device_refused(${rc} "the request not reset" "    setprop vendor.bandrec.recycle 0\n" ""
    "sets no request back to 0")
expect_device_refused(${rc} "the size a fixed number" " \${vendor.bandrec.recycle_size:-600}\n"
    " 600\n" "not read from a property")
set(contexts sepolicy/file_contexts)
expect_device_refused(${contexts} "only the root labelled" "/data/vendor/bandrec(/.*)?"
    "/data/vendor/bandrec" "not alike")
expect_device_refused(${contexts} "another root labelled" "/data/vendor/bandrec(/.*)?"
    "/data/vendor/other(/.*)?" "file_contexts labels")
expect_device_refused(${contexts} "the binary not labelled"
    "/vendor/bin/bandrec-recycle         u:object_r:bandrec_recycle_exec:s0\n" ""
    "does not label /vendor/bin")
expect_device_refused(${contexts} "the binary labelled for another domain"
    "bandrec_recycle_exec:s0" "other_exec:s0" "entered from bandrec_recycle_exec")
expect_device_refused(sepolicy/file.te "the log files' type not declared"
    "type bandrec_log_file, file_type, data_file_type;" "" "no data file type")
set(domainTe sepolicy/bandrec_recycle.te)
expect_device_refused(${domainTe} "the domain not entered from init"
    "init_daemon_domain(bandrec_recycle)" "" "init_daemon_domain")
expect_device_refused(${domainTe} "folders without the lock" " rmdir lock }" " rmdir }"
    "bandrec_log_file dir")
expect_device_refused(${domainTe} "folders with more than the calls need" " rmdir lock }"
    " rmdir lock create add_name }" "bandrec_log_file dir")
expect_device_refused(${domainTe} "files written" "{ getattr open read unlink }"
    "{ getattr open read write unlink }" "bandrec_log_file file")
expect_device_refused(${domainTe} "links not removable" "{ lnk_file fifo_file sock_file chr_file blk_file } { getattr unlink }"
    "{ lnk_file fifo_file sock_file chr_file blk_file } { getattr }" "bandrec_log_file lnk_file")
expect_device_refused(${domainTe} "special files left out" "{ lnk_file fifo_file sock_file chr_file blk_file }"
    "{ lnk_file sock_file chr_file blk_file }" "bandrec_log_file fifo_file")
expect_device_refused(sepolicy/property_contexts "the request not labelled"
    "vendor.bandrec.recycle          u:object_r" "vendor.bandrec.other           u:object_r"
    "does not label vendor.bandrec.recycle( |$)")
expect_device_refused(sepolicy/property.te "the property type not declared"
    "vendor_internal_prop(vendor_bandrec_prop)" "" "no vendor property type")

expect_device_refused(sepolicy/property_contexts "the device's default size not labelled"
    "ro.vendor.bandrec.recycle_size  u:object_r:vendor_bandrec_config_prop:s0 exact int\n" ""
    "does not label ro.vendor.bandrec.recycle_size")
expect_device_refused(sepolicy/property.te "vendor_init not let reset the request"
    "set_prop(vendor_init, vendor_bandrec_prop)" "" "vendor_init may not set")
expect_device_refused(sepolicy/property.te "vendor_init not let read the default size"
    "get_prop(vendor_init, vendor_bandrec_config_prop)" "" "vendor_init may not read")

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

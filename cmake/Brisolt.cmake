# brisolt_add_test(<name> SOURCES <files...> LIBS <targets...> [RUN_UNDER <command...>])
# One Qt Test executable per test file, run offscreen by CTest. The sanitizer
# options travel with the test, so a plain `ctest` judges a test as ./dev does:
# leak reports are off (Qt and the image codecs keep caches until exit), and
# the first error stops the test. RUN_UNDER runs it through a wrapper (a
# session bus of its own), given the executable's path as its last argument.
set(BRISOLT_SANITIZER_TEST_ENVIRONMENT "")
if(BRISOLT_SANITIZE)
    set(BRISOLT_SANITIZER_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

#
# The offscreen platform's own screen is 800x600, where windows open smaller
# than on any desktop of today: the tests get a common 1920x1080 one.
set(BRISOLT_OFFSCREEN_PLATFORM "offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/offscreen-screen.json")
function(brisolt_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT;RUN_UNDER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test brisolt_testsupport ${ARG_LIBS})
    if(ARG_RUN_UNDER)
        add_test(NAME ${name} COMMAND ${ARG_RUN_UNDER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    # A sanitized test program beside builds or busy loops runs several times
    # slower than on a quiet machine; the bounds only end a program that hangs.
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=${BRISOLT_OFFSCREEN_PLATFORM};QT_QUICK_BACKEND=software;QTEST_FUNCTION_TIMEOUT=600000;${BRISOLT_SANITIZER_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}"
        TIMEOUT 900)
endfunction()

# brisolt_add_library(<name> [URI <qml module uri>])
# One library per subsystem. In a tree that builds the tests they are shared:
# a hundred test programs then link only their own objects instead of a
# sanitized copy of the whole program each, which was most of a cold test
# build's time and disk. The release program stays one static executable.
#
# QML modules keep static plugins either way, so a program or test imports
# them with Q_IMPORT_QML_PLUGIN as before; only the types move into the
# shared library. Qt refuses a static plugin for a shared library unless the
# plugin exists first, hence it is made here.
if(BRISOLT_SHARED_LIBS)
    set(BRISOLT_LIBRARY_TYPE SHARED)
else()
    set(BRISOLT_LIBRARY_TYPE STATIC)
endif()

# Every QML module passes these to qt_add_qml_module. The test tree loads its
# QML from source instead of compiling it to C++ ahead of time: that C++ was a
# tenth of a cold test build, and qmllint still checks every file in CI. The
# release program keeps its compiled QML.
set(BRISOLT_QML_MODULE_OPTIONS)
if(BRISOLT_BUILD_TESTS)
    list(APPEND BRISOLT_QML_MODULE_OPTIONS NO_CACHEGEN)
endif()

function(brisolt_add_library name)
    cmake_parse_arguments(ARG "" "URI" "" ${ARGN})
    qt_add_library(${name} ${BRISOLT_LIBRARY_TYPE} ${ARG_UNPARSED_ARGUMENTS})
    # Nothing exports by macro (default visibility), and without the
    # <name>_EXPORTS definition a shared build compiles exactly as a static
    # one does, so both share the compiler cache.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
    if(BRISOLT_SHARED_LIBS AND ARG_URI)
        string(REGEX REPLACE "[^A-Za-z0-9]" "_" class "${ARG_URI}")
        qt_add_plugin(${name}plugin STATIC PLUGIN_TYPE qml_plugin CLASS_NAME ${class}Plugin)
    endif()
endfunction()

# A static plugin linked into a shared library would put a second copy of
# its objects (and of its start-up registration) beside the one in each
# program, which AddressSanitizer reports as a one-definition violation. A
# shared library therefore hands the plugins it links on to the executables
# that link it and keeps none itself.
function(brisolt_plugins_to_executables)
    if(NOT BRISOLT_SHARED_LIBS)
        return()
    endif()
    foreach(lib ${ARGN})
        get_target_property(own ${lib} LINK_LIBRARIES)
        get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
        set(kept)
        foreach(item ${own})
            if(NOT item MATCHES "^brisolt_.*plugin$")
                list(APPEND kept ${item})
            endif()
        endforeach()
        set(handed)
        foreach(item ${passed})
            if(item MATCHES "^brisolt_.*plugin$")
                set(item "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${item}>")
            endif()
            list(APPEND handed ${item})
        endforeach()
        set_property(TARGET ${lib} PROPERTY LINK_LIBRARIES ${kept})
        set_property(TARGET ${lib} PROPERTY INTERFACE_LINK_LIBRARIES ${handed})
    endforeach()
endfunction()

# Links run a few at a time whatever the compile parallelism: a sanitized
# link takes a gigabyte or more, and a small machine has few of them.
cmake_host_system_information(RESULT _memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR _link_jobs "${_memory_mb} / 2048")
if(_link_jobs LESS 1)
    set(_link_jobs 1)
endif()
set(BRISOLT_LINK_JOBS ${_link_jobs} CACHE STRING "Links run at once (Ninja)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS brisolt_link=${BRISOLT_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK brisolt_link)

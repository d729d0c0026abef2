# brisolt_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per test file, run offscreen by CTest. The sanitizer
# options travel with the test, so a plain `ctest` judges a test as ./dev does:
# leak reports are off (Qt and the image codecs keep caches until exit), and
# the first error stops the test.
set(BRISOLT_SANITIZER_TEST_ENVIRONMENT "")
if(BRISOLT_SANITIZE)
    set(BRISOLT_SANITIZER_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

function(brisolt_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test brisolt_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${BRISOLT_SANITIZER_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}"
        TIMEOUT 300)
endfunction()

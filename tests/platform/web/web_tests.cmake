# The web page's tests on the build machine, included from tests/CMakeLists.txt in the Linux build
# (whose folder the relative paths start from): the page's checks in browsers take their reference
# from that build's program, and the parts of the page's layer that are plain C++ are tested there,
# in a test program of their own. The web build itself has no test program: the page is checked in
# browsers.

# Helpers of the web page's checks (tests/platform/web/runs/run_web_tests.sh). The run's tunes as
# the core's music reader reads them, as JSON, for the sound check.
add_executable(tune_entries platform/web/runs/tune_entries.cpp)
target_include_directories(tune_entries PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tune_entries PRIVATE varntess_core)
# The core's key texts for the bytes of key presses, for the web page's keyboard check.
add_executable(key_texts platform/web/runs/key_texts.cpp)
target_link_libraries(key_texts PRIVATE varntess_core)

# The page's layer built natively: the key events as the page hands them over, the memory files
# (what they hand the page, and what a file given up after a failed write leaves; the test stands
# in for the page's side of the hand-over).
varntess_test_program(varntess_web_tests
  SOURCES
    platform/web/page_bridge_test.cpp
    platform/web/web_files_test.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/web/web_files.cpp
  LIBRARIES varntess_core
  LABEL platform)
target_include_directories(varntess_web_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)

# The web page's checks (tests/platform/web/runs/run_web_tests.sh: the site built with emscripten,
# driven in headless browsers against this build's program), skipped where the browsers or
# emscripten cannot be installed. Slow and heavy, and they install what they need: a test only when asked for
# (-DVARNTESS_WEB_TESTS=ON), and then it runs alone.
if(VARNTESS_WEB_TESTS)
  add_test(NAME web.page COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/runs/run_web_tests.sh
                                 $<TARGET_FILE:varntess>)
  set_tests_properties(web.page PROPERTIES
    TIMEOUT 1800 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE LABELS web)
endif()

# The Windows build's own tests, under Wine (scripts/test-windows.sh): the console's key records,
# Windows files on real files, and the built varntess.exe started as a Windows program starts
# another. Included from tests/CMakeLists.txt on WIN32.
varntess_test_program(varntess_windows_tests
  SOURCES
    platform/windows/console_keys_test.cpp
    platform/windows/windows_files_test.cpp
  LIBRARIES varntess_platform_windows
  LABEL windows)

varntess_test_program(varntess_windows_program_tests
  SOURCES platform/windows/runs/program_test.cpp
  LIBRARIES varntess_core
  LABEL windows
  PROPERTIES COST 10)
target_compile_definitions(varntess_windows_program_tests PRIVATE
  VARNTESS_BINARY="$<TARGET_FILE:varntess>" VARNTESS_VERSION="${PROJECT_VERSION}")
add_dependencies(varntess_windows_program_tests varntess)

# The core's screen rows at the key wait, for the console check in tmux.
add_executable(windows_screen_rows platform/windows/screen_rows.cpp)
target_include_directories(windows_screen_rows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(windows_screen_rows PRIVATE varntess_core)

# Starts varntess.exe as a parent on the same console: sends it the console's signals, or counts
# the keys left in the console after it, for the console check.
add_executable(console_runner platform/windows/console_runner.cpp)
target_link_options(console_runner PRIVATE -municode)

# varntess.exe on a console under Wine, in tmux panes of 80x25 driven by keys.
add_test(NAME windows.console_checks
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/scripts/console_checks.sh
                 $<TARGET_FILE:varntess> $<TARGET_FILE:windows_screen_rows>
                 $<TARGET_FILE:console_runner>)
set_tests_properties(windows.console_checks PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS windows
  COST 20)

# The installer check's probe (installer_checks.sh, a step of scripts/test-windows.sh): the run's
# expected bytes, and what a shell link holds.
add_executable(install_probe platform/windows/install_probe.cpp)
target_include_directories(install_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(install_probe PRIVATE ole32 uuid)
target_link_options(install_probe PRIVATE -municode)

# varntess.exe under Wine writing to a Unix pipe whose reader goes.
add_test(NAME windows.unix_pipe_reader
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/scripts/unix_pipe_reader.sh
                 $<TARGET_FILE:varntess>)
set_tests_properties(windows.unix_pipe_reader PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
  LABELS windows COST 20)

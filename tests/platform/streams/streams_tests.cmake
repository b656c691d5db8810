# The streams program's tests, included from tests/CMakeLists.txt in the streams build (whose
# folder the relative paths start from): the built program run whole, as a user runs it.
varntess_test_program(varntess_streams_tests
  SOURCES platform/streams/runs/program_test.cpp
  LIBRARIES varntess_core
  LABEL e2e
  PROPERTIES COST 10)
target_compile_definitions(varntess_streams_tests PRIVATE VARNTESS_BINARY="$<TARGET_FILE:varntess>")
add_dependencies(varntess_streams_tests varntess)

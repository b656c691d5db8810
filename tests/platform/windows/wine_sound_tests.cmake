# The Windows program under Wine, its sound through a PulseAudio server of the test's own
# (wine_sound_test.cpp): a test program of the build machine's own, added when this build is told
# where varntess.exe is (tests/platform/windows/scripts/wine_sound.sh does). Its tests share one
# Wine prefix, so they run as one ctest test, with no other test beside it.
set(VARNTESS_WINDOWS_PROGRAM "" CACHE FILEPATH "varntess.exe, for the Wine sound checks")
if(NOT VARNTESS_WINDOWS_PROGRAM OR WIN32)
  return()
endif()
add_executable(varntess_wine_sound_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/wine_sound_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_main.cpp)
target_include_directories(varntess_wine_sound_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(varntess_wine_sound_tests PRIVATE varntess_core GTest::gtest)
target_compile_definitions(varntess_wine_sound_tests PRIVATE
  VARNTESS_WINDOWS_PROGRAM="${VARNTESS_WINDOWS_PROGRAM}"
  VARNTESS_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/support/sound_libraries.lsan")
add_test(NAME wine_sound COMMAND varntess_wine_sound_tests)
set_tests_properties(wine_sound PROPERTIES LABELS windows TIMEOUT 600 RUN_SERIAL TRUE)

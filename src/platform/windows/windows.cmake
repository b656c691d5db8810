# The Windows platform layer and the program, varntess.exe, built with mingw-w64
# (cmake/x86_64-w64-mingw32.cmake): the console API, Windows files, and the sound output. No
# ncurses, no SDL. The top-level CMakeLists.txt includes this file on WIN32.
find_package(Threads REQUIRED)

include(src/platform/native/native.cmake)

# The sound device: WASAPI's default endpoint, for the shared sound output.
add_library(varntess_platform_windows STATIC
  src/platform/windows/console_keys.cpp
  src/platform/windows/pipe_reader.cpp
  src/platform/windows/windows_console.cpp
  src/platform/windows/windows_files.cpp
  src/platform/windows/wasapi_sound_device.cpp
  src/platform/windows/windows_machine.cpp)
target_include_directories(varntess_platform_windows PUBLIC src)
# Windows 8 and later: GetFileInformationByHandleEx, SetFileInformationByHandle.
target_compile_definitions(varntess_platform_windows PUBLIC
  WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0602)
target_link_libraries(varntess_platform_windows
  PUBLIC varntess_core varntess_platform_native Threads::Threads winmm
  PRIVATE ole32 ksuser avrt)

add_executable(varntess src/entries/windows_main.cpp)
target_compile_definitions(varntess PRIVATE VARNTESS_VERSION="${PROJECT_VERSION}")
target_link_libraries(varntess PRIVATE varntess_platform_windows)

# The package a Windows user downloads: varntess-<version>-win64.zip, the program and the README
# as text (CR LF line ends), from CPack's ZIP generator.
set(varntessReadmeText ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
file(READ ${PROJECT_SOURCE_DIR}/README.md readmeText)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
string(REPLACE "\r\n" "\n" readmeText "${readmeText}")
string(REPLACE "\n" "\r\n" readmeText "${readmeText}")
file(WRITE ${varntessReadmeText} "${readmeText}")
install(TARGETS varntess RUNTIME DESTINATION .)
install(FILES ${varntessReadmeText} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME varntess)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME varntess-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES TRUE)
include(CPack)

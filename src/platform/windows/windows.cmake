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

# The program's resources: its icon, its application manifest (Windows 10 and 11, UTF-8 as the
# ANSI code page, long paths) and its version information, all from the project's version.
enable_language(RC)
string(REPLACE "." "," VARNTESS_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(VARNTESS_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(VARNTESS_VERSION ${PROJECT_VERSION})
set(windowsResources ${PROJECT_SOURCE_DIR}/src/platform/windows/resources)
set(VARNTESS_ICON_PATH ${windowsResources}/varntess.ico)
set(VARNTESS_MANIFEST_PATH ${CMAKE_CURRENT_BINARY_DIR}/varntess.exe.manifest)
configure_file(${windowsResources}/varntess.exe.manifest ${VARNTESS_MANIFEST_PATH} @ONLY)
configure_file(${windowsResources}/varntess.rc.in ${CMAKE_CURRENT_BINARY_DIR}/varntess.rc @ONLY)

add_executable(varntess src/entries/windows_main.cpp ${CMAKE_CURRENT_BINARY_DIR}/varntess.rc)
target_compile_definitions(varntess PRIVATE VARNTESS_VERSION="${PROJECT_VERSION}")
target_link_libraries(varntess PRIVATE varntess_platform_windows)
# No link time in the program's header: the same sources give the same bytes.
target_link_options(varntess PRIVATE -Wl,--no-insert-timestamp)

# ---- What a Windows user downloads ----
# varntess-<version>-windows-x86_64.zip (CPack's ZIP generator) and
# varntess-<version>-windows-x86_64-setup.exe (its NSIS generator, where makensis is installed:
# Debian's nsis), each with the program, the user's README, the licence and the third-party
# notices as text with CR LF line ends.
function(varntess_windows_text source name)
  file(READ ${source} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package_text/${name} "${text}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package_text/${name} DESTINATION .)
endfunction()
install(TARGETS varntess RUNTIME DESTINATION .)
set(windowsPackage ${PROJECT_SOURCE_DIR}/src/platform/windows/package)
varntess_windows_text(${windowsPackage}/README.txt README.txt)
varntess_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
varntess_windows_text(${PROJECT_SOURCE_DIR}/notices/windows.txt THIRD-PARTY-NOTICES.txt)

find_program(VARNTESS_MAKENSIS makensis)
set(CPACK_GENERATOR ZIP)
if(VARNTESS_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
endif()
set(CPACK_PACKAGE_NAME varntess)
set(CPACK_PACKAGE_VENDOR "The varntess developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME varntess-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY varntess)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/package_text/LICENSE.txt)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_NSIS_PACKAGE_NAME varntess)
# The installer's script is the project's own (package/NSIS.template.in), in place of CPack's.
set(CPACK_MODULE_PATH ${windowsPackage})
# Each generator's own file name: the installer ends in -setup.exe.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/windows_cpack_options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [=[
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
]=])
# The template's own values.
set(CPACK_VARNTESS_VERSION_QUAD ${VARNTESS_VERSION_QUAD})
set(CPACK_VARNTESS_ICON_PATH ${VARNTESS_ICON_PATH})
include(CPack)

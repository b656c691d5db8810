# What `cmake --install` puts in place and how `cpack` turns it into a Debian package.
# The top-level CMakeLists.txt includes this file once the program target exists.

include(GNUInstallDirs)
include(CheckPIESupported)

# A build with CMAKE_POSITION_INDEPENDENT_CODE on (the packaging build) links the program as a
# position-independent executable, not only compiles it so.
check_pie_supported(LANGUAGES CXX)

# Installed directories get the usual rwxr-xr-x whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(GZIP_PROGRAM gzip REQUIRED)
# CPack's DEB generator needs `file` and dpkg-shlibdeps; without them only cpack fails, late.
find_program(VARNTESS_FILE_PROGRAM file)
find_program(VARNTESS_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(NOT VARNTESS_FILE_PROGRAM OR NOT VARNTESS_SHLIBDEPS_PROGRAM)
  message(STATUS "The .deb (cpack) needs the file utility and dpkg-shlibdeps: apt-get install file dpkg-dev, or run ./scripts/package.sh")
endif()

# The package's version is the program's version and the package revision; the changelog's top
# entry must name the same.
set(varntessDebianRevision 1)
set(varntessPackageVersion ${PROJECT_VERSION}-${varntessDebianRevision})
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelogLines)
list(GET changelogLines 0 changelogTop)
if(NOT changelogTop MATCHES "^varntess \\(${varntessPackageVersion}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the top entry is not version ${varntessPackageVersion}")
endif()

# The manual page takes the project's version, and the month of the changelog's top entry as its
# date. It goes in gzip -9n compressed: best compression, and no name or time stamp of the input
# in the output, so the same text always gives the same bytes.
set(monthNames January February March April May June July August September October November
    December)
set(VARNTESS_MAN_DATE "")
foreach(line IN LISTS changelogLines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], [0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(month ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    foreach(name IN LISTS monthNames)
      string(SUBSTRING ${name} 0 3 abbreviation)
      if(abbreviation STREQUAL month)
        set(VARNTESS_MAN_DATE "${name} ${year}")
      endif()
    endforeach()
    break()
  endif()
endforeach()
if(NOT VARNTESS_MAN_DATE)
  message(FATAL_ERROR "cmake/debian/changelog: the top entry has no date")
endif()
configure_file(${PROJECT_SOURCE_DIR}/doc/varntess.1.in ${CMAKE_CURRENT_BINARY_DIR}/varntess.1 @ONLY)
set(varntessManPage ${CMAKE_CURRENT_BINARY_DIR}/varntess.1.gz)
add_custom_command(OUTPUT ${varntessManPage}
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/varntess.1 > ${varntessManPage}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/varntess.1
  COMMENT "Compressing the manual page")
add_custom_target(varntess_man_page ALL DEPENDS ${varntessManPage})

install(TARGETS varntess RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${varntessManPage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varntess)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${varntessDebianRevision})
set(CPACK_PACKAGE_CONTACT "varntess developers <varntess@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "varntess is a small console program, ported from DOS, that analyses one\n"
    "fixed 3x3 matrix and reports what it finds on an 80x25 text screen: its\n"
    "eigenvalues by a shifted QR iteration, an eigenvector for each, the inverse\n"
    "of the transposed eigenvector matrix, their norms and base-2 renderings,\n"
    "all computed in x87 double-extended arithmetic. A closing screen shows the\n"
    "atomic numbers 1 to 103 in the shape of the periodic table. Three short\n"
    "tunes play through the default audio device on the way, and the run writes\n"
    "the matrix to E.TXT in the working directory.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound library is loaded when the program runs, not linked, so the scan of the linked
# libraries above cannot see it: the package names it, with the first version that has every
# function the program looks up in it (SDL_TLSCleanup came in 2.0.16). Without it the program
# would run, but never play a tune.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.16)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# A script that CPack alone runs, once the project's files are staged in the package's tree,
# completes that tree as Debian's own tools would: the program stripped of its symbols and of the
# compiler's notes (as dh_strip does), and the copyright file, the Debian changelog and the
# lintian overrides, which belong to the package only and not to a plain `cmake --install`.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/complete_debian_tree.cmake)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/complete_debian_tree.cmake CONTENT [[
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(debian "@PROJECT_SOURCE_DIR@/cmake/debian")
execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
                        --strip-unneeded "${root}/bin/varntess" COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${root}/share/doc/varntess" "${root}/share/lintian/overrides")
file(COPY_FILE "${debian}/copyright" "${root}/share/doc/varntess/copyright")
file(COPY_FILE "@PROJECT_SOURCE_DIR@/notices/debian.txt"
     "${root}/share/doc/varntess/third-party-notices.txt")
file(COPY_FILE "${debian}/lintian-overrides" "${root}/share/lintian/overrides/varntess")
execute_process(COMMAND "@GZIP_PROGRAM@" -9n -c "${debian}/changelog"
                OUTPUT_FILE "${root}/share/doc/varntess/changelog.Debian.gz"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${root}/share/doc/varntess/copyright" "${root}/share/doc/varntess/changelog.Debian.gz"
     "${root}/share/doc/varntess/third-party-notices.txt"
     "${root}/share/lintian/overrides/varntess"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]] @ONLY)

include(CPack)

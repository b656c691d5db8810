# Makes the site (cmake -P, from web.cmake's varntess_web_site): the page's files from
# SOURCE_DIR, the program's varntess.js and varntess.wasm from PROGRAM_DIR, the licence (LICENCE)
# and the third-party notices (NOTICES) as LICENSE.txt and THIRD-PARTY-NOTICES.txt, all in SITE_DIR,
# made afresh. index.html gets the release's VERSION and the links to the licence files; keyboard.js
# the values of the core's key enumeration, read from KEY_HEADER; the service worker gets the
# version, a digest of the other files and the list of those it keeps.
#
# The licence and the notices are the one thing the site may be made without (a tree from before
# they were written): then it has neither the files nor their links. Anything else missing stops
# the build.
foreach(name SITE_DIR SOURCE_DIR PROGRAM_DIR VERSION LICENCE NOTICES KEY_HEADER)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "site.cmake: ${name} is not set")
  endif()
endforeach()

set(page_files files.js screen.js sound.js sound_clock.js speaker_worklet.js start.js
               program_worker.js test_hooks.js manifest.webmanifest icon.svg icon-192.png
               icon-512.png)

file(REMOVE_RECURSE ${SITE_DIR})
file(MAKE_DIRECTORY ${SITE_DIR})
foreach(file ${page_files})
  file(COPY_FILE ${SOURCE_DIR}/${file} ${SITE_DIR}/${file})
endforeach()
foreach(file varntess.js varntess.wasm)
  file(COPY_FILE ${PROGRAM_DIR}/${file} ${SITE_DIR}/${file})
endforeach()

set(VARNTESS_VERSION ${VERSION})
set(VARNTESS_LICENCE_LINKS "")
foreach(entry "${LICENCE}|LICENSE.txt|Licence" "${NOTICES}|THIRD-PARTY-NOTICES.txt|Third-party notices")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 target)
  list(GET entry 2 title)
  if(EXISTS ${source})
    file(COPY_FILE ${source} ${SITE_DIR}/${target})
    string(APPEND VARNTESS_LICENCE_LINKS " · <a href=\"${target}\">${title}</a>")
  else()
    message(STATUS "site.cmake: no ${source} yet: the site has no ${target}")
  endif()
endforeach()
configure_file(${SOURCE_DIR}/index.html ${SITE_DIR}/index.html @ONLY)

# `enum class Key` of the core's key event, its enumerators in order from 0 (none has a value of
# its own), as the object literal that keyboard.js exports.
file(READ ${KEY_HEADER} key_header)
string(REGEX MATCH "enum class Key[^{]*{([^}]*)}" key_enum "${key_header}")
if(NOT key_enum)
  message(FATAL_ERROR "site.cmake: no enum class Key in ${KEY_HEADER}")
endif()
string(REGEX REPLACE "//[^\n]*" "" key_names "${CMAKE_MATCH_1}")
string(REGEX REPLACE "[ \t\n]" "" key_names "${key_names}")
string(REGEX REPLACE ",$" "" key_names "${key_names}")
if(key_names MATCHES "=")
  message(FATAL_ERROR "site.cmake: an enumerator of Key in ${KEY_HEADER} has a value of its own")
endif()
string(REPLACE "," ";" key_names "${key_names}")
set(VARNTESS_KEY_VALUES "")
set(key_value 0)
foreach(key_name ${key_names})
  string(APPEND VARNTESS_KEY_VALUES "${key_name}: ${key_value}, ")
  math(EXPR key_value "${key_value} + 1")
endforeach()
string(REGEX REPLACE ", $" "" VARNTESS_KEY_VALUES "${VARNTESS_KEY_VALUES}")
set(VARNTESS_KEY_VALUES "{${VARNTESS_KEY_VALUES}}")
configure_file(${SOURCE_DIR}/keyboard.js ${SITE_DIR}/keyboard.js @ONLY)

# The digest of every file but the service worker itself, in a fixed order, changes with any of
# their bytes. The worker keeps them all but the licence files, which no visit needs before its
# reader asks for them (a third of a first visit's text), and index.html, which the folder's own
# address gives (the page as most open it).
file(GLOB site_files RELATIVE ${SITE_DIR} ${SITE_DIR}/*)
list(SORT site_files)
set(digest_input "")
set(VARNTESS_SITE_FILES "'./'")
foreach(file ${site_files})
  file(SHA256 ${SITE_DIR}/${file} file_digest)
  string(APPEND digest_input "${file} ${file_digest}\n")
  if(NOT file MATCHES "^(LICENSE|THIRD-PARTY-NOTICES)\\.txt$|^index\\.html$")
    string(APPEND VARNTESS_SITE_FILES ", '${file}'")
  endif()
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING ${digest} 0 16 VARNTESS_SITE_DIGEST)
configure_file(${SOURCE_DIR}/service_worker.js ${SITE_DIR}/service_worker.js @ONLY)

# Makes the site (cmake -P, from web.cmake's varntess_web_site): the page's files from
# SOURCE_DIR, the program's varntess.js and varntess.wasm from PROGRAM_DIR, the licence (LICENCE)
# and the third-party notices (NOTICES) as LICENSE.txt and THIRD-PARTY-NOTICES.txt, all in SITE_DIR,
# made afresh. index.html gets the release's VERSION and the links to the licence files; the
# service worker gets the version, a digest of the other files and their list.
#
# The licence and the notices are the one thing the site may be made without (a tree from before
# they were written): then it has neither the files nor their links. Anything else missing stops
# the build.
foreach(name SITE_DIR SOURCE_DIR PROGRAM_DIR VERSION LICENCE NOTICES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "site.cmake: ${name} is not set")
  endif()
endforeach()

set(templates index.html service_worker.js)
set(page_files files.js keyboard.js screen.js sound.js sound_clock.js speaker_worklet.js start.js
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

# Every file but the service worker itself, and the folder's own address (the page as most open
# it), in a fixed order; the digest changes with any of their bytes.
file(GLOB site_files RELATIVE ${SITE_DIR} ${SITE_DIR}/*)
list(SORT site_files)
set(digest_input "")
set(VARNTESS_SITE_FILES "'./'")
foreach(file ${site_files})
  file(SHA256 ${SITE_DIR}/${file} file_digest)
  string(APPEND digest_input "${file} ${file_digest}\n")
  string(APPEND VARNTESS_SITE_FILES ", '${file}'")
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING ${digest} 0 16 VARNTESS_SITE_DIGEST)
configure_file(${SOURCE_DIR}/service_worker.js ${SITE_DIR}/service_worker.js @ONLY)

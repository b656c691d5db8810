# The web build (emcmake, see scripts/web.sh): the core with the page's platform layer, compiled to
# WebAssembly, and the static site around it in VARNTESS_WEB_SITE_DIR.
#
# The run's waits give the event loop back through Asyncify. The module is an ES module for the
# page's program worker (site/program_worker.js), off the page's main thread: made as the page
# loads, its main called at the start gesture as an asynchronous call, whose promise ends with the
# program's exit: that is how the worker tells that the run has ended.

# What the C++ library of Debian's emscripten lacks, included before every source of the core and
# of the page's layer.
set(web_compat_options -include ${PROJECT_SOURCE_DIR}/src/platform/web/compat/bit_cast.h)
target_compile_options(varntess_core PRIVATE ${web_compat_options})
# GMP's and MPFR's headers, built here rather than installed, are still system headers: their
# warnings are theirs.
if(VARNTESS_MPFR_INCLUDE_DIR)
  target_compile_options(varntess_core PRIVATE -isystem ${VARNTESS_MPFR_INCLUDE_DIR})
endif()

set(VARNTESS_WEB_SITE_DIR ${PROJECT_BINARY_DIR}/site CACHE PATH "Where the web build puts the site")
# The version the site says it is and keeps its files under: the release's, unless a build of
# another version is wanted (the page's checks make two to see a visitor's page updated).
set(VARNTESS_WEB_VERSION "" CACHE STRING "The site's version, if not the release's")
set(site_version ${PROJECT_VERSION})
if(VARNTESS_WEB_VERSION)
  set(site_version ${VARNTESS_WEB_VERSION})
endif()
set(web_dir ${PROJECT_SOURCE_DIR}/src/platform/web)

# The page's layer is compiled once and linked twice: the page's module, and beside it one with
# every memory access and the stack checked, which the page's checks run in place of it.
add_library(varntess_web_objects OBJECT
  ${web_dir}/web_machine.cpp
  ${web_dir}/web_files.cpp
  ${web_dir}/web_sound.cpp
  ${web_dir}/page_bridge.cpp
  ${PROJECT_SOURCE_DIR}/src/entries/web_main.cpp)
target_include_directories(varntess_web_objects PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varntess_web_objects PRIVATE varntess_core)
target_compile_options(varntess_web_objects PRIVATE ${web_compat_options})
# EM_JS writes JavaScript in C++ macros: their expansion is not pedantic C++.
set_source_files_properties(${web_dir}/page_bridge.cpp PROPERTIES COMPILE_OPTIONS
                            "-Wno-pedantic;-Wno-dollar-in-identifier-extension")
# The smaller of emscripten's two allocators (1.5% of the module, against the larger's 3%): the run
# allocates little. The function names (3% of the module) stay only in the checked module, whose
# faults the checks look for: with them the page's first visit was over 600 kB.
set(web_link_options
  -sMALLOC=emmalloc
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1
  -sEXPORT_ES6=1
  -sEXPORT_NAME=createVarntess
  -sENVIRONMENT=worker
  -sINVOKE_RUN=0
  -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=_main,_varntess_render_block,_varntess_prepare
  -sEXPORTED_RUNTIME_METHODS=ccall,HEAPF32)

add_executable(varntess_web $<TARGET_OBJECTS:varntess_web_objects>)
target_link_libraries(varntess_web PRIVATE varntess_core)
set_target_properties(varntess_web PROPERTIES OUTPUT_NAME varntess SUFFIX .js)
target_link_options(varntess_web PRIVATE ${web_link_options})

# The checked module: an access outside the memory, at address zero or misaligned, a stack overflow
# and a broken runtime assumption each stop the run with a message. In checked/ of the build tree,
# made only when asked for (scripts/web.sh --checked, which the page's checks run, builds it in a
# tree of its own with VARNTESS_ASSERTS on, so that a broken precondition stops it too).
add_executable(varntess_web_checked EXCLUDE_FROM_ALL $<TARGET_OBJECTS:varntess_web_objects>)
target_link_libraries(varntess_web_checked PRIVATE varntess_core)
set_target_properties(varntess_web_checked PROPERTIES OUTPUT_NAME varntess SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/checked)
target_link_options(varntess_web_checked PRIVATE ${web_link_options} --profiling-funcs
                    -sSAFE_HEAP=1 -sASSERTIONS=2 -sSTACK_OVERFLOW_CHECK=2)

# The page's scripts are ES modules, loaded as they are: start.js imports the others. site.cmake
# makes the folder afresh at every build, so that it holds the site's files and nothing left of an
# older one, with the release's version in the page and in its service worker's cache name.
file(GLOB site_sources ${web_dir}/site/*)
set(site_licence ${PROJECT_SOURCE_DIR}/LICENSE)
set(site_notices ${PROJECT_SOURCE_DIR}/notices/web.txt)
set(key_header ${PROJECT_SOURCE_DIR}/src/services/key_event.h)
set(site_depends varntess_web ${site_sources} ${web_dir}/site.cmake ${key_header})
foreach(file ${site_licence} ${site_notices})
  if(EXISTS ${file})
    list(APPEND site_depends ${file})
  endif()
endforeach()
add_custom_target(varntess_web_site ALL
  COMMAND ${CMAKE_COMMAND} -DSITE_DIR=${VARNTESS_WEB_SITE_DIR} -DSOURCE_DIR=${web_dir}/site
          -DPROGRAM_DIR=$<TARGET_FILE_DIR:varntess_web> -DVERSION=${site_version}
          -DLICENCE=${site_licence} -DNOTICES=${site_notices} -DKEY_HEADER=${key_header}
          -P ${web_dir}/site.cmake
  DEPENDS ${site_depends}
  COMMENT "The site in ${VARNTESS_WEB_SITE_DIR}")

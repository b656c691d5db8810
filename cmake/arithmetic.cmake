# The double-extended arithmetic backend of Real10, chosen at configure time:
#   x87   the x86 unit's own long double (x86 only; the default there)
#   mpfr  the same format in software on GNU MPFR (any machine; the default elsewhere)
# Both give the same bits. varntess_add_arithmetic(target) adds the chosen backend to the core
# library; varntess_add_arithmetic_tests() adds the differential test of the two backends where
# both can be built (x86 with MPFR installed).

set(VARNTESS_MPFR_MIN_VERSION 4.0.0)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(VARNTESS_HAVE_X87 TRUE)
  set(default_arithmetic x87)
else()
  set(VARNTESS_HAVE_X87 FALSE)
  set(default_arithmetic mpfr)
endif()
set(VARNTESS_ARITHMETIC ${default_arithmetic} CACHE STRING
    "Backend of the double-extended arithmetic: x87 (x86 only) or mpfr (GNU MPFR)")
set_property(CACHE VARNTESS_ARITHMETIC PROPERTY STRINGS x87 mpfr)

# GNU MPFR and the version it declares in mpfr.h; wanted by the mpfr backend, and on x86 also by
# the differential test.
find_path(VARNTESS_MPFR_INCLUDE_DIR mpfr.h)
# MPFR is linked from its static archive where one is installed: the shared library reaches its
# per-thread settings through __tls_get_addr on every call, a quarter of the compute phase.
find_library(VARNTESS_MPFR_LIBRARY NAMES libmpfr.a mpfr)
find_library(VARNTESS_GMP_LIBRARY gmp)
set(VARNTESS_MPFR_FOUND FALSE)
if(VARNTESS_MPFR_INCLUDE_DIR AND VARNTESS_MPFR_LIBRARY AND VARNTESS_GMP_LIBRARY)
  file(STRINGS ${VARNTESS_MPFR_INCLUDE_DIR}/mpfr.h version_line
       REGEX "^#define MPFR_VERSION_STRING \"[0-9.]+")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VARNTESS_MPFR_VERSION "${version_line}")
  if(VARNTESS_MPFR_VERSION VERSION_GREATER_EQUAL VARNTESS_MPFR_MIN_VERSION)
    set(VARNTESS_MPFR_FOUND TRUE)
  endif()
endif()

if(VARNTESS_ARITHMETIC STREQUAL "x87")
  if(NOT VARNTESS_HAVE_X87)
    message(FATAL_ERROR
      "VARNTESS_ARITHMETIC=x87 needs an x86 processor, and this build is for "
      "'${CMAKE_SYSTEM_PROCESSOR}': configure with -DVARNTESS_ARITHMETIC=mpfr (GNU MPFR "
      "${VARNTESS_MPFR_MIN_VERSION} or later, Debian's libmpfr-dev)")
  endif()
elseif(VARNTESS_ARITHMETIC STREQUAL "mpfr")
  if(NOT VARNTESS_MPFR_FOUND)
    if(VARNTESS_MPFR_VERSION)
      set(found "GNU MPFR ${VARNTESS_MPFR_VERSION} is too old")
    else()
      set(found "GNU MPFR (mpfr.h, libmpfr, libgmp) was not found")
    endif()
    if(VARNTESS_HAVE_X87)
      set(other " or choose -DVARNTESS_ARITHMETIC=x87")
    else()
      set(other "; no other backend can be built for '${CMAKE_SYSTEM_PROCESSOR}'")
    endif()
    message(FATAL_ERROR
      "VARNTESS_ARITHMETIC=mpfr needs GNU MPFR ${VARNTESS_MPFR_MIN_VERSION} or later and ${found}: "
      "install libmpfr-dev${other}")
  endif()
else()
  message(FATAL_ERROR "VARNTESS_ARITHMETIC must be x87 or mpfr, not '${VARNTESS_ARITHMETIC}'")
endif()
message(STATUS "Double-extended arithmetic: ${VARNTESS_ARITHMETIC} (VARNTESS_ARITHMETIC)")

set(VARNTESS_ARITHMETIC_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/services/private)
# The software backend: the operations on the 80-bit/MPFR bridge, the correctly rounded power, and
# its 128-bit fast path with the tables.
set(VARNTESS_ARITHMETIC_MPFR_SOURCES
  ${VARNTESS_ARITHMETIC_DIR}/arithmetic_mpfr.cpp
  ${VARNTESS_ARITHMETIC_DIR}/power_mpfr.cpp
  ${VARNTESS_ARITHMETIC_DIR}/power_fast_path_mpfr.cpp)

# Adds the chosen backend's source, its define and its libraries to the core library target.
function(varntess_add_arithmetic target)
  if(VARNTESS_ARITHMETIC STREQUAL "x87")
    target_sources(${target} PRIVATE ${VARNTESS_ARITHMETIC_DIR}/arithmetic_x87.cpp)
    target_compile_definitions(${target} PUBLIC VARNTESS_ARITHMETIC_X87=1)
  else()
    target_sources(${target} PRIVATE ${VARNTESS_ARITHMETIC_MPFR_SOURCES})
    target_compile_definitions(${target} PUBLIC VARNTESS_ARITHMETIC_MPFR=1)
    target_include_directories(${target} PRIVATE ${VARNTESS_MPFR_INCLUDE_DIR})
    target_link_libraries(${target} PUBLIC ${VARNTESS_MPFR_LIBRARY} ${VARNTESS_GMP_LIBRARY})
  endif()
endfunction()

# The differential test compiles both backends into one program beside the core library (whose
# own copy of the chosen backend is then never taken from the archive). Called from
# tests/CMakeLists.txt, after GTest is found.
function(varntess_add_arithmetic_tests)
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  if(VARNTESS_HAVE_X87 AND VARNTESS_MPFR_FOUND)
    set(target varntess_arithmetic_backends_tests)
    add_executable(${target}
      ${tests_dir}/backends/arithmetic_backends_test.cpp ${tests_dir}/test_main.cpp
      ${VARNTESS_ARITHMETIC_DIR}/arithmetic_x87.cpp ${VARNTESS_ARITHMETIC_MPFR_SOURCES})
    target_include_directories(${target} PRIVATE ${tests_dir} ${VARNTESS_MPFR_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE varntess_core GTest::gtest
                          ${VARNTESS_MPFR_LIBRARY} ${VARNTESS_GMP_LIBRARY})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS core)
  else()
    message(STATUS "Differential test of the arithmetic backends: not built (needs x86 and MPFR)")
  endif()
endfunction()

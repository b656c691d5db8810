// The C++ standard library that the core builds on, put by the build in front of each of its
// sources. A standard header that the C++ library itself reaches from these (<atomic> and <chrono>
// from <array> in Emscripten's library, through <functional>) comes in here and only here: a core
// source's own include of one meets the refusal of cmake/refused_headers.cmake.
#pragma once

#define VARNTESS_CORE_STANDARD_LIBRARY 1
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#undef VARNTESS_CORE_STANDARD_LIBRARY

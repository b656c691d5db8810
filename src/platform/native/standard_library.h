// The C++ standard library that the native sound output builds on, put by the build in front of
// each of its sources. The operating system's headers that the standard library itself reaches
// (<unistd.h> from <atomic>, <pthread.h> from <thread>) come in here and only here: a native
// source's own include of one meets the refusal of cmake/refused_headers.cmake.
#pragma once

#define VARNTESS_NATIVE_STANDARD_LIBRARY 1
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#undef VARNTESS_NATIVE_STANDARD_LIBRARY

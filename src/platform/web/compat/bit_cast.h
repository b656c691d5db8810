#pragma once

// Emscripten's C++ library of Debian's emscripten (3.1.6) has C++20's <bit> without std::bit_cast.
// The web build includes this before every source, giving it what the compiler itself offers.

#include <bit>
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

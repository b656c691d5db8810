#pragma once

// The argument and environment lists of a program that a test starts, made ready before the fork.
// A test may fork while other threads of its own run, and between fork and exec the child of a
// threaded process may call only async-signal-safe functions: an allocation there could wait for
// ever on a lock that another thread held at the moment of the fork.

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace varntess::test_support {

// A list of strings as execve takes it: pointers to each, then a null pointer.
class ExecList {
 public:
  explicit ExecList(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (std::string& s : strings_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
  }
  ExecList(const ExecList&) = delete;
  ExecList& operator=(const ExecList&) = delete;

  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// This process's environment with each of `added` (NAME=value) set, in place of any value the
// name had: the C library's getenv would find the first of two entries of one name.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    all.emplace_back(*e);
  }
  for (const std::string& entry : added) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
    all.push_back(entry);
  }
  return all;
}

}  // namespace varntess::test_support

// What the installer check (installer_checks.sh) cannot read from a shell under Wine:
//   install_probe expected FOLDER  writes what a whole run prints (CR LF line ends) and the E.TXT
//                                  it writes into FOLDER, as transcript.txt and E.TXT
//   install_probe shortcut LINK    prints the shell link's target, its working folder as stored,
//                                  and that folder with its variables expanded, one a line
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixed_run_text.h"

namespace {

namespace ts = varntess::test_support;

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int writeExpected(const std::filesystem::path& folder) {
  const std::string transcript = std::string(ts::kTitleAndMatrixLines) +
                                 std::string(ts::kReportLines) +
                                 std::string(ts::kClosingScreenLines);
  return writeFile(folder / L"transcript.txt", transcript) &&
                 writeFile(folder / L"E.TXT", ts::kResultFileBytes)
             ? 0
             : 1;
}

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

int readShortcut(const wchar_t* link) {
  if (FAILED(::CoInitialize(nullptr))) {
    return 1;
  }
  IShellLinkW* shellLink = nullptr;
  IPersistFile* file = nullptr;
  int status = 1;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shellLink))) &&
      SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(link, STGM_READ))) {
    wchar_t target[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    wchar_t expanded[MAX_PATH] = {};
    shellLink->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    shellLink->GetWorkingDirectory(folder, MAX_PATH);
    ::ExpandEnvironmentStringsW(folder, expanded, MAX_PATH);
    std::printf("%s\n%s\n%s\n", utf8(target).c_str(), utf8(folder).c_str(), utf8(expanded).c_str());
    status = 0;
  }
  if (file != nullptr) {
    file->Release();
  }
  if (shellLink != nullptr) {
    shellLink->Release();
  }
  ::CoUninitialize();
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 3 ? argv[1] : L"";
  if (mode == L"expected") {
    return writeExpected(argv[2]);
  }
  if (mode == L"shortcut") {
    return readShortcut(argv[2]);
  }
  std::fprintf(stderr, "usage: install_probe expected FOLDER | shortcut LINK\n");
  return 2;
}

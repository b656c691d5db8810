#include "platform/windows/pipe_reader.h"

#include <system_error>
#include <thread>

namespace varntess::platform {

namespace {

// How often the watch looks at the pipe's state.
constexpr DWORD kWatchPeriodMs = 100;

// The few of the system's own types that a look at a pipe's local state needs: the status block
// of the call, the pipe's local information, and where its state is.
struct IoStatusBlock {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
struct PipeLocalInformation {
  ULONG namedPipeType;
  ULONG namedPipeConfiguration;
  ULONG maximumInstances;
  ULONG currentInstances;
  ULONG inboundQuota;
  ULONG readDataAvailable;
  ULONG outboundQuota;
  ULONG writeQuotaAvailable;
  ULONG namedPipeState;
  ULONG namedPipeEnd;
};
constexpr int kFilePipeLocalInformation = 24;  // the information class of PipeLocalInformation
constexpr ULONG kPipeDisconnectedState = 1;
constexpr ULONG kPipeClosingState = 4;  // the other end has closed
using QueryInformationFile = LONG(WINAPI*)(HANDLE file, IoStatusBlock* status, void* information,
                                           ULONG length, int informationClass);

QueryInformationFile queryInformationFile() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
}

enum class PipeState { Read, Gone, Unknown };

PipeState pipeState(QueryInformationFile query, HANDLE pipe) {
  IoStatusBlock status{};
  PipeLocalInformation information{};
  if (query(pipe, &status, &information, sizeof information, kFilePipeLocalInformation) < 0) {
    return PipeState::Unknown;
  }
  return information.namedPipeState == kPipeClosingState ||
                 information.namedPipeState == kPipeDisconnectedState
             ? PipeState::Gone
             : PipeState::Read;
}

}  // namespace

bool errorMeansReaderGone(DWORD error) {
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

void watchPipeReader(HANDLE output, void (*onGone)()) {
  const QueryInformationFile query = queryInformationFile();
  if (query == nullptr || ::GetFileType(output) != FILE_TYPE_PIPE ||
      pipeState(query, output) != PipeState::Read) {
    return;
  }
  try {
    std::thread([query, output, onGone] {
      for (;;) {
        ::Sleep(kWatchPeriodMs);
        const PipeState state = pipeState(query, output);
        if (state == PipeState::Gone) {
          onGone();
          return;
        }
        if (state == PipeState::Unknown) {
          return;
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread, a reader that has gone is found at the next write.
  }
}

}  // namespace varntess::platform

#pragma once

// A PulseAudio sound server of the test's own, as a desktop user's sound would go through: one
// daemon per test, as the current user (root too), without D-Bus or systemd, its anonymous native
// socket in a temporary directory, and one null sink whose monitor a recorder can capture. Every
// process started here is ended by its id when its owner goes, whatever the outcome of the test,
// and dies with the test process should that be killed.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/exec_arguments.h"

namespace varntess::test_support {

namespace detail {

// Starts `argv` with standard output to `outputFile` (and standard error to `errorFile`), to die
// with this process. The environment gets `environment` on top of this process's.
inline pid_t startChild(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment,
                        const std::filesystem::path& outputFile,
                        const std::filesystem::path& errorFile) {
  const ExecList args(argv);
  const ExecList envp(environmentWith(environment));
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) {
    return child;
  }
  // Only async-signal-safe calls from here to the exec.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) {
    ::_exit(126);
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ::dup2(devNull, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::execvpe(args.data()[0], args.data(), envp.data());
  ::_exit(127);
}

// Asks the process to end with `signal`, and kills it if it has not within `grace`.
inline void endChild(pid_t& pid, int signal, std::chrono::milliseconds grace) {
  if (pid <= 0) {
    return;
  }
  ::kill(pid, signal);
  ::kill(pid, SIGCONT);
  const auto giveUp = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid = -1;
}

}  // namespace detail

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer() {
    stopRecording();
    stop();
    std::error_code ignored;
    if (!directory_.empty()) {
      std::filesystem::remove_all(directory_, ignored);
    }
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the daemon with its null sink at `sinkRateHz` (mono, 32-bit float samples) and waits
  // until it answers. Empty on success, else why it could not start.
  std::string start(int sinkRateHz) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1 "
                    "&& command -v pactl >/dev/null 2>&1") != 0) {
      return "pulseaudio, parec or pactl is not installed (scripts/setup.sh installs them)";
    }
    char pattern[] = "/tmp/varntess-pulse-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    const std::string dir = directory_.string();
    // The daemon as a user's, whoever runs the test; its state and configuration in the
    // temporary directory, no modules but the two it is given: the sink first, so that the
    // socket, which comes second, is there only once the sink is. Like a desktop's daemon it asks
    // for a raised and a real-time priority, which it gets where the user may have them.
    std::vector<std::string> argv = {
        "pulseaudio",
        "--system=false",
        "--daemonize=no",
        "-n",
        "--use-pid-file=false",
        "--exit-idle-time=-1",
        "--realtime=yes",
        "--high-priority=yes",
        "--disable-shm=yes",
        "--log-target=stderr",
        "--log-level=info",
        "--load=module-null-sink sink_name=capture format=float32le channels=1 rate=" +
            std::to_string(sinkRateHz) + " norewinds=1",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"};
    pid_ = detail::startChild(argv, ownEnvironment(), directory_ / "daemon.out",
                              directory_ / "daemon.log");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the pulseaudio daemon ended at its start; see its log";
      }
      // Asked as the server's own user, who has its cookie.
      const std::string probe = "HOME=" + dir + " XDG_CONFIG_HOME=" + dir +
                                "/config PULSE_SERVER=" + address() + " pactl info >/dev/null 2>&1";
      if (std::filesystem::exists(directory_ / "native") && std::system(probe.c_str()) == 0) {
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the pulseaudio daemon did not answer within 20 s";
  }

  // Where a client finds the server (the value of PULSE_SERVER).
  std::string address() const { return "unix:" + (directory_ / "native").string(); }

  // The environment that sends a program's sound through this server. In a sanitizer build the
  // leak check leaves out what the sound libraries themselves keep at the end (libpulse keeps a
  // small block past SDL's shut-down).
  std::vector<std::string> clientEnvironment() const {
    return {"PULSE_SERVER=" + address(), "SDL_AUDIODRIVER=pulseaudio",
            "LSAN_OPTIONS=suppressions=" + std::string(VARNTESS_LSAN_SUPPRESSIONS) +
                ":print_suppressions=0"};
  }

  pid_t daemonPid() const { return pid_; }

  // Records the sink's monitor to a file, as 32-bit float mono samples at the sink's rate, and
  // waits until the recording is running.
  bool startRecording(int sinkRateHz) {
    recording_ = directory_ / "monitor.raw";
    std::vector<std::string> argv = {"parec",
                                     "--server=" + address(),
                                     "--device=capture.monitor",
                                     "--raw",
                                     "--format=float32le",
                                     "--channels=1",
                                     "--rate=" + std::to_string(sinkRateHz),
                                     "--latency-msec=20"};
    recorderPid_ = detail::startChild(argv, ownEnvironment(), recording_, directory_ / "parec.log");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ignored;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (std::filesystem::file_size(recording_, ignored) > 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends the recording and gives its file.
  std::filesystem::path stopRecording() {
    detail::endChild(recorderPid_, SIGINT, std::chrono::seconds(5));
    return recording_;
  }

  // The server going away, as when its process is killed.
  void kill() { detail::endChild(pid_, SIGKILL, std::chrono::seconds(5)); }

  // The server hanging: it keeps its socket and answers nothing.
  void pause() { ::kill(pid_, SIGSTOP); }

  void stop() { detail::endChild(pid_, SIGTERM, std::chrono::seconds(5)); }

  std::filesystem::path logFile() const { return directory_ / "daemon.log"; }

 private:
  std::vector<std::string> ownEnvironment() const {
    const std::string dir = directory_.string();
    return {"HOME=" + dir,
            "XDG_RUNTIME_DIR=" + dir,
            "XDG_CONFIG_HOME=" + dir + "/config",
            "PULSE_STATE_PATH=" + dir + "/state",
            "PULSE_RUNTIME_PATH=" + dir + "/runtime",
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "DBUS_SYSTEM_BUS_ADDRESS=disabled:"};
  }

  std::filesystem::path directory_;
  std::filesystem::path recording_;
  pid_t pid_ = -1;
  pid_t recorderPid_ = -1;
};

// Processes that keep every core busy while they live: twice as many as there are cores this
// process may run on (the machine's, or those that taskset or a container leaves it; counting the
// machine's instead put 30 on the 2 cores of a pinned run).
class BusyMachine {
 public:
  BusyMachine() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
                               : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < 2 * cores; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) {
          spin = spin + 1;
        }
      }
      pids_.push_back(child);
    }
  }
  ~BusyMachine() {
    for (pid_t& pid : pids_) {
      detail::endChild(pid, SIGKILL, std::chrono::seconds(5));
    }
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace varntess::test_support

// Measures a program as the start-up and cost benchmark needs it (bench/startup_and_cost.sh):
//
//   startup_probe pipe MARKER N PROGRAM...  exec to the first byte of MARKER on a pipe
//   startup_probe tty MARKER N PROGRAM...   the same on a terminal of 80x25 (a pseudo-terminal)
//   startup_probe run N PROGRAM...          whole runs, the key supplied in advance
//
// Each start is timed from just before the fork to the moment the marker has been read; the
// program is then killed. Whole runs report wall time, CPU time (user + system), voluntary and
// involuntary context switches (the process's wake-ups) and peak resident memory. Results are
// printed as "name min median max" lines, in milliseconds unless the name says otherwise.
#define _GNU_SOURCE
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int compareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static void report(const char* name, double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, compareDoubles);
  const double median =
      count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
  printf("%s %.3f %.3f %.3f\n", name, values[0], median, values[count - 1]);
}

// One start: returns the time to the marker, or -1.
static double timeToMarker(int useTty, const char* marker, char** program) {
  int readFd = -1, childFd = -1;
  if (useTty) {
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&readFd, &childFd, NULL, NULL, &size) != 0) return -1;
  } else {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    readFd = fds[0];
    childFd = fds[1];
  }
  const double started = nowMs();
  const pid_t child = fork();
  if (child == 0) {
    if (useTty) {
      setsid();
      ioctl(childFd, TIOCSCTTY, 0);
      dup2(childFd, 0);
    } else {
      int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
    }
    dup2(childFd, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(useTty ? childFd : devNull, 2);
    execvp(program[0], program);
    _exit(127);
  }
  close(childFd);
  char seen[8192];
  size_t seenLength = 0;
  double atMs = -1;
  while (atMs < 0) {
    char chunk[4096];
    const ssize_t count = read(readFd, chunk, sizeof chunk);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count && seenLength < sizeof seen - 1; ++i) seen[seenLength++] = chunk[i];
    seen[seenLength] = '\0';
    if (memmem(seen, seenLength, marker, strlen(marker)) != NULL) atMs = nowMs() - started;
  }
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
  close(readFd);
  return atMs < 0 ? -1 : atMs;
}

int main(int argc, char** argv) {
  if (argc >= 5 && (strcmp(argv[1], "pipe") == 0 || strcmp(argv[1], "tty") == 0)) {
    const int count = atoi(argv[3]);
    double* values = calloc((size_t)count, sizeof *values);
    for (int i = 0; i < count; ++i) {
      values[i] = timeToMarker(strcmp(argv[1], "tty") == 0, argv[2], argv + 4);
      if (values[i] < 0) {
        fprintf(stderr, "startup_probe: no marker from %s\n", argv[4]);
        return 1;
      }
    }
    report(strcmp(argv[1], "tty") == 0 ? "exec_to_title_tty_ms" : "exec_to_first_byte_pipe_ms",
           values, count);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "run") == 0) {
    const int count = atoi(argv[2]);
    double wall[64], cpu[64], share[64], wakeups[64], rss[64];
    for (int i = 0; i < count && i < 64; ++i) {
      int keys[2];
      if (pipe(keys) != 0) return 1;
      if (write(keys[1], "x", 1) != 1) return 1;  // the key, supplied in advance
      close(keys[1]);
      const double started = nowMs();
      const pid_t child = fork();
      if (child == 0) {
        dup2(keys[0], 0);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[3], argv + 3);
        _exit(127);
      }
      close(keys[0]);
      int status = 0;
      struct rusage usage;
      wait4(child, &status, 0, &usage);
      wall[i] = (nowMs() - started) / 1e3;
      cpu[i] = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
               (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
      share[i] = 100.0 * cpu[i] / wall[i];
      wakeups[i] = (double)(usage.ru_nvcsw + usage.ru_nivcsw) / wall[i];
      rss[i] = (double)usage.ru_maxrss / 1024.0;
    }
    report("run_wall_s", wall, count);
    report("run_cpu_s", cpu, count);
    report("run_cpu_share_percent", share, count);
    report("run_wakeups_per_s", wakeups, count);
    report("run_peak_rss_mb", rss, count);
    return 0;
  }
  fprintf(stderr, "usage: startup_probe pipe|tty MARKER N PROGRAM... | run N PROGRAM...\n");
  return 2;
}

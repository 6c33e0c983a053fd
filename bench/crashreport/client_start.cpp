// Time of the crash-report client's start, the work it adds to the program's start-up: wall time
// and the calling thread's CPU time (which a loaded machine disturbs less). Each start is in a
// freshly executed process, as the program's own is, so no copied-on-write pages of a forked
// parent are charged to it. Prints the median, p95 and range.
//   bench_crashreport_start [processes]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crashreport/client.hpp"

extern char** environ;

namespace {

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// In the measured process: one start, its figures written to `fd`.
int measure_child(const char* spool, int fd) {
  crashreport::Options options;
  options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
  options.release = "bench@0.1.0";
  options.spool_dir = spool;
  double cpu_begin = thread_cpu_ms();
  auto begin = std::chrono::steady_clock::now();
  crashreport::start(options);
  Sample sample{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(), thread_cpu_ms() - cpu_begin};
  return write(fd, &sample, sizeof sample) == sizeof sample ? 0 : 1;
}

void print(const char* label, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::size_t p95 = std::min(times.size() - 1, times.size() * 95 / 100);
  std::printf("crash-report client start, %s: median %.2f ms, p95 %.2f ms (%.2f–%.2f) over %zu processes\n", label,
              times[times.size() / 2], times[p95], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return measure_child(argv[2], std::atoi(argv[3]));
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  char pattern[] = "/tmp/crashreport-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    std::string fd = std::to_string(pipe_ends[1]);
    char child_flag[] = "--child";
    char* child_argv[] = {argv[0], child_flag, pattern, fd.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0) return 1;
    close(pipe_ends[1]);
    Sample sample;
    if (read(pipe_ends[0], &sample, sizeof sample) == sizeof sample) {
      wall.push_back(sample.wall_ms);
      cpu.push_back(sample.cpu_ms);
    }
    waitpid(child, nullptr, 0);
    close(pipe_ends[0]);
  }
  std::filesystem::remove_all(pattern);
  if (wall.empty()) return 1;
  print("wall", wall);
  print("thread CPU", cpu);
}

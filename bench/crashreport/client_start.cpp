// Time of the crash-report client's start, the work it adds to the program's start-up: wall time
// and the calling thread's CPU time (which a loaded machine disturbs less). Prints the median,
// p95 and range over separate processes.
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

Sample start_once(const std::filesystem::path& spool) {
  crashreport::Options options;
  options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
  options.release = "bench@0.1.0";
  options.spool_dir = spool;
  double cpu_begin = thread_cpu_ms();
  auto begin = std::chrono::steady_clock::now();
  crashreport::start(options);
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  return {wall, thread_cpu_ms() - cpu_begin};
}

void print(const char* label, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::size_t p95 = std::min(times.size() - 1, times.size() * 95 / 100);
  std::printf("crash-report client start, %s: median %.2f ms, p95 %.2f ms (%.2f–%.2f) over %zu processes\n", label,
              times[times.size() / 2], times[p95], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  char pattern[] = "/tmp/crashreport-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      // A fresh process each time: the client starts once per process.
      Sample sample = start_once(pattern);
      if (write(pipe_ends[1], &sample, sizeof sample) != sizeof sample) _exit(1);
      _exit(0);
    }
    Sample sample;
    if (read(pipe_ends[0], &sample, sizeof sample) == sizeof sample) {
      wall.push_back(sample.wall_ms);
      cpu.push_back(sample.cpu_ms);
    }
    waitpid(child, nullptr, 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  std::filesystem::remove_all(pattern);
  if (wall.empty()) return 1;
  print("wall", wall);
  print("thread CPU", cpu);
}

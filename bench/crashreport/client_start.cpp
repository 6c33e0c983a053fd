// Time of the crash-report client's start (module list, handlers, sender thread), the work it
// adds to the program's start-up. Prints the median and range over separate processes.
#include <sys/wait.h>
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

double start_once(const std::filesystem::path& spool) {
  crashreport::Options options;
  options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
  options.release = "bench@0.1.0";
  options.spool_dir = spool;
  auto begin = std::chrono::steady_clock::now();
  crashreport::start(options);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  char pattern[] = "/tmp/crashreport-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      // A fresh process each time: the client starts once per process.
      double ms = start_once(pattern);
      if (write(pipe_ends[1], &ms, sizeof ms) != sizeof ms) _exit(1);
      _exit(0);
    }
    double ms = 0;
    if (read(pipe_ends[0], &ms, sizeof ms) == sizeof ms) times.push_back(ms);
    waitpid(child, nullptr, 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  std::filesystem::remove_all(pattern);
  if (times.empty()) return 1;
  std::sort(times.begin(), times.end());
  std::printf("crash-report client start: median %.2f ms (%.2f–%.2f) over %zu processes\n", times[times.size() / 2], times.front(),
              times.back(), times.size());
}

// The crash-report client in real processes that crash: each case forks a child that starts the
// client and dies, and the parent reads what the child left in its spool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "crashreport/client.hpp"
#include "crashreport/spool.hpp"
#include "shell/signal_stack.hpp"

namespace {

constexpr int kCrashDidNotHappen = 77;

volatile int never = INT_MIN;

[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == never) return 0;
  return overflow_stack(depth + 1) + frame[0];  // not a tail call: every frame stays
}

enum class Crash { MainThreadOverflow, ThreadWithSignalStackOverflow, ThreadWithoutSignalStackOverflow, SegfaultRightAfterStart };

struct Case {
  const char* name;
  Crash crash;
  bool leaves_report;
};

class CrashingChild : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crashreport-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    spool = std::filesystem::path(pattern) / "spool";
  }
  void TearDown() override { std::filesystem::remove_all(spool.parent_path()); }

  // Answers how the child ended.
  int run_child(Crash crash) {
    pid_t child = fork();
    if (child == 0) {
      crashreport::Options options;
      options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
      options.release = "test@1";
      options.spool_dir = spool;
      if (!crashreport::start(options)) _exit(1);
      switch (crash) {
        case Crash::SegfaultRightAfterStart: raise(SIGSEGV); break;
        case Crash::MainThreadOverflow: overflow_stack(0); break;
        case Crash::ThreadWithSignalStackOverflow:
          std::thread([] {
            shell::ThreadSignalStack signal_stack;
            overflow_stack(0);
          }).join();
          break;
        case Crash::ThreadWithoutSignalStackOverflow: std::thread([] { overflow_stack(0); }).join(); break;
      }
      _exit(kCrashDidNotHappen);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  std::filesystem::path spool;
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_P(CrashingChild, EndsOnItsSignalAndLeavesOneRawReportWhenItsHandlerCanRun) {
  int status = run_child(GetParam().crash);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<std::filesystem::path> reports = std::filesystem::exists(spool) ? crashreport::list_spool(spool) : std::vector<std::filesystem::path>{};
  if (!GetParam().leaves_report) {
    EXPECT_TRUE(reports.empty());
    return;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].extension(), ".raw");
  auto record = crashreport::parse_raw_record(read_text(reports[0]));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->signal, SIGSEGV);
  EXPECT_FALSE(record->frames.empty());
  // The module list is made after the start returns; even a crash that comes first has it.
  EXPECT_FALSE(record->modules.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashingChild,
    ::testing::Values(Case{"SegfaultRightAfterStart", Crash::SegfaultRightAfterStart, true},
                      Case{"MainThreadOverflow", Crash::MainThreadOverflow, true},
                      Case{"ThreadWithSignalStackOverflow", Crash::ThreadWithSignalStackOverflow, true},
                      // Without a signal stack of its own the handler has nowhere to run.
                      Case{"ThreadWithoutSignalStackOverflow", Crash::ThreadWithoutSignalStackOverflow, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

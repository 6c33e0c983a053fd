// The crash-report filters and the client's pieces that need no crash: addresses, envelopes and
// the spool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "crash_report/crash_filters.hpp"
#include "crashreport/dsn.hpp"
#include "crashreport/envelope.hpp"
#include "crashreport/event.hpp"
#include "crashreport/modules.hpp"
#include "crashreport/spool.hpp"
#include "lib/share_usage.hpp"

namespace {

using Json = nlohmann::json;

Json report_with_every_removed_field() {
  return Json::parse(R"({
    "event_id": "0123456789abcdef0123456789abcdef", "level": "fatal", "timestamp": 1.5, "platform": "native",
    "release": "r", "environment": "production", "fingerprint": ["f"], "culprit": "c", "transaction": "t",
    "logger": "l", "modules": {"m": "1"}, "tags": {"k": "v"}, "contexts": {"os": {"name": "Linux"}},
    "threads": {"values": []}, "debug_meta": {"images": []}, "sdk": {"name": "s"},
    "message": {"formatted": "secret"}, "logentry": {"message": "secret %s", "params": ["x"]},
    "request": {"url": "https://example/secret"}, "user": {"email": "someone@example.com"},
    "breadcrumbs": [{"message": "secret"}], "extra": {"note": "secret"}, "server_name": "host-of-someone",
    "exception": {"values": [
      {"type": "std::runtime_error", "value": "secret one", "module": "m", "stacktrace": {"frames": [{"function": "f"}]}, "mechanism": {"type": "terminate"}},
      {"type": "SIGSEGV", "value": "secret two"},
      {"type": "fatal", "value": "secret three"}
    ]}
  })");
}

class ShareUsageFlag : public ::testing::Test {
 protected:
  void TearDown() override { orbalune::SHARE_USAGE.store(true); }
};

TEST_F(ShareUsageFlag, ScrubSendsNothingWhileSharingIsOff) {
  orbalune::SHARE_USAGE.store(false);
  EXPECT_FALSE(orbalune::scrub_crash_event(report_with_every_removed_field()).has_value());
}

TEST_F(ShareUsageFlag, ScrubRemovesWhatCanHoldUserDataAndKeepsTheRest) {
  orbalune::SHARE_USAGE.store(true);
  Json expected = report_with_every_removed_field();
  for (const char* field : {"message", "logentry", "request", "user", "server_name"}) expected.erase(field);
  expected["breadcrumbs"] = Json::array();
  expected["extra"] = Json::object();
  for (Json& entry : expected["exception"]["values"]) entry.erase("value");
  auto scrubbed = orbalune::scrub_crash_event(report_with_every_removed_field());
  ASSERT_TRUE(scrubbed.has_value());
  EXPECT_EQ(*scrubbed, expected);
  EXPECT_EQ((*scrubbed)["exception"]["values"].size(), 3u);
  EXPECT_EQ(scrubbed->dump().find("secret"), std::string::npos);
  EXPECT_EQ(scrubbed->dump().find("someone"), std::string::npos);
}

TEST_F(ShareUsageFlag, EveryBreadcrumbIsDroppedWhateverTheChoice) {
  for (bool sharing : {true, false}) {
    orbalune::SHARE_USAGE.store(sharing);
    EXPECT_FALSE(orbalune::drop_breadcrumb(Json{{"message", "clicked"}}).has_value());
  }
}

TEST(CrashReportAddress, ParsesValidFormsAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* envelope;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/4501", "https://o1.ingest.example.io/api/4501/envelope/"},
      {"https://key@host.example:8443/some/path/42", "https://host.example:8443/some/path/api/42/envelope/"},
      {"http://key@127.0.0.1:3010/ingest/42", "http://127.0.0.1:3010/ingest/api/42/envelope/"},
      {"http://key@localhost/7", "http://localhost/api/7/envelope/"},
      {"http://key@[::1]:9/7", "http://[::1]:9/api/7/envelope/"},
      {"", nullptr},
      {"not an address", nullptr},
      {"http://key@collector.example/42", nullptr},  // plain http off the machine
      {"ftp://key@host/42", nullptr},
      {"https://host.example/42", nullptr},           // no key
      {"https://key:secret@host.example/42", nullptr},
      {"https://key@host.example/", nullptr},         // no project
      {"https://key@host.example/abc", nullptr},
      {"https://key@host.example/../42", nullptr},
      {"https://key@host.example/42?x=1", nullptr},
      {"https://key@host.example:99999999/42", nullptr},
  };
  for (const Case& entry : cases) {
    auto dsn = crashreport::parse_dsn(entry.text);
    if (entry.envelope == nullptr) {
      EXPECT_FALSE(dsn.has_value()) << entry.text;
      continue;
    }
    ASSERT_TRUE(dsn.has_value()) << entry.text;
    EXPECT_EQ(crashreport::envelope_url(*dsn), entry.envelope) << entry.text;
    EXPECT_EQ(crashreport::dsn_text(*dsn), entry.text);
  }
}

TEST(CrashReportEnvelope, IsAHeaderAnItemHeaderWithTheByteLengthAndTheEvent) {
  auto dsn = crashreport::parse_dsn("https://abc@host.example/42");
  ASSERT_TRUE(dsn);
  Json event = {{"event_id", "e1"}, {"exception", {{"values", {{{"type", "Fehler ä"}}}}}}};
  std::string envelope = crashreport::make_envelope(event, *dsn, "2026-01-02T03:04:05.006Z", {"sdk", "1"});
  std::string payload = event.dump();
  EXPECT_EQ(envelope, R"({"dsn":"https://abc@host.example/42","event_id":"e1","sdk":{"name":"sdk","version":"1"},"sent_at":"2026-01-02T03:04:05.006Z"})"
                      "\n{\"length\":" + std::to_string(payload.size()) + ",\"type\":\"event\"}\n" + payload + "\n");
  EXPECT_EQ(crashreport::auth_header(*dsn, "sdk/1"), "Sentry sentry_version=7, sentry_key=abc, sentry_client=sdk/1");
  EXPECT_EQ(crashreport::utc_timestamp(1767323045006), "2026-01-02T03:04:05.006Z");
}

class Spool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crashreport-spool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(Spool, ARawRecordWrittenTheSignalWayReadsBackWithItsFramesAndModules) {
  std::vector<crashreport::LoadedModule> modules = {
      {"~/.local/share/app/orbalune", 0x55550000, 0x2000, "aabbccdd"},
      {"/usr/lib/with space/libx.so", 0x7f0000000000, 0x1000, ""},
  };
  std::string lines = crashreport::raw_module_lines(modules);
  void* frames[] = {reinterpret_cast<void*>(0x55550100), reinterpret_cast<void*>(0x7f0000000010), nullptr};
  std::filesystem::path path = dir / crashreport::spool_name(1, 2, "raw");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  crashreport::write_raw_record(fd, 11, frames, 3, lines.data(), lines.size());
  ::close(fd);
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto record = crashreport::parse_raw_record(text);
  ASSERT_TRUE(record.has_value()) << text;
  EXPECT_EQ(record->signal, 11);
  EXPECT_EQ(record->frames, (std::vector<std::uintptr_t>{0x55550100, 0x7f0000000010, 0}));
  ASSERT_EQ(record->modules.size(), 2u);
  EXPECT_EQ(record->modules[0].path, modules[0].path);
  EXPECT_EQ(record->modules[0].build_id, "aabbccdd");
  EXPECT_EQ(record->modules[1].path, "/usr/lib/with space/libx.so");
  EXPECT_EQ(record->modules[1].build_id, "");
  EXPECT_EQ(record->modules[1].base, 0x7f0000000000u);
  EXPECT_FALSE(crashreport::parse_raw_record("crashreport-raw 1\nframe 0x1\n").has_value()) << "no signal";
  EXPECT_FALSE(crashreport::parse_raw_record("something else").has_value());
}

TEST_F(Spool, KeepsTheNewestReportsAndNeverAHalfWrittenOne) {
  for (long long at = 1; at <= 12; ++at) ASSERT_TRUE(crashreport::write_event_file(dir, Json{{"n", at}}, at));
  std::ofstream(dir / "0000000000000099-1.json.partial") << "{";
  crashreport::prune_spool(dir, 10);
  auto reports = crashreport::list_spool(dir);
  ASSERT_EQ(reports.size(), 10u);
  std::ifstream oldest(reports.front());
  EXPECT_EQ(Json::parse(oldest)["n"], 3);
  EXPECT_FALSE(std::filesystem::exists(dir / "0000000000000099-1.json.partial"));
}

TEST(CrashReportEvent, HasTheFieldsTheServiceNeedsAndFramesOldestFirst) {
  crashreport::ExceptionInfo exception{"std::runtime_error", "message", "terminate",
                                       {{0x20, "inner()", "~/bin/app"}, {0x10, "outer()", "~/bin/app"}}};
  std::vector<crashreport::LoadedModule> modules = {{"~/bin/app", 0x0, 0x100, "00112233445566778899aabbccddeeff01020304"}};
  Json event = crashreport::make_event(exception, modules, {"app-native@0.1.0+abc", "production"}, 1500, "e1");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "app-native@0.1.0+abc");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["timestamp"], 1.5);
  for (const char* context : {"os", "device", "runtime"}) EXPECT_TRUE(event["contexts"].contains(context)) << context;
  Json entry = event["exception"]["values"][0];
  EXPECT_EQ(entry["type"], "std::runtime_error");
  EXPECT_EQ(entry["mechanism"]["type"], "terminate");
  EXPECT_EQ(entry["stacktrace"]["frames"][0]["function"], "outer()");
  EXPECT_EQ(entry["stacktrace"]["frames"][1]["instruction_addr"], "0x20");
  Json image = event["debug_meta"]["images"][0];
  EXPECT_EQ(image["code_id"], "00112233445566778899aabbccddeeff01020304");
  EXPECT_EQ(image["debug_id"], "33221100-5544-7766-8899-aabbccddeeff");
}

TEST(CrashReportModules, ThisProcessListsItsImagesWithBuildIdsAndNoHomePath) {
  auto modules = crashreport::loaded_modules();
  ASSERT_FALSE(modules.empty());
  EXPECT_FALSE(modules.front().build_id.empty()) << modules.front().path;
  EXPECT_EQ(crashreport::without_home("/home/someone/.local/share/app/bin", "/home/someone"), "~/.local/share/app/bin");
  EXPECT_EQ(crashreport::without_home("/home/someoneelse/bin", "/home/someone"), "/home/someoneelse/bin");
  EXPECT_EQ(crashreport::without_home("/home/someone", "/home/someone"), "~");
}

}  // namespace

// The updater against a local HTTPS server with a test certificate authority, with archives and
// signatures made here by the system's minisign.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "release_app.hpp"
#include "shell/headless.hpp"
#include "shell/plugins.hpp"
#include "test_context.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using shell::Json;

// One script does two jobs here: "serve" runs the HTTPS server and "archive" packs a release.
const fs::path kFixtureScript = fs::path(TESTS_NATIVE_DIR) / "update_fixture.py";
// What the endpoint template set in SetUp expands to for this app: target linux, arch x86_64,
// current version 0.1.0. The version is the one make_context gives, so the two have to change
// together.
constexpr const char* kManifestPath = "desktop/updates/linux/x86_64/0.1.0";
constexpr const char* kInvalidRelease = "Could not fetch a valid release JSON from the remote";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Goes through the shell, so arguments with spaces need quotes from the caller. It returns void
// because ASSERT_EQ can't be used in a function that returns a value.
void run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes of 0x80 and above from being sign-extended into the neighbouring bits.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
  }
  // One or two bytes may be left over, and padding fills the group to four characters. For "M"
  // (77), v is 77 << 16, the indexes are 19 and 16, and the result is "TQ==".
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

unsigned mode_of(const fs::path& path) {
  struct stat info{};
  // lstat reports on a link itself rather than its target, and the mask keeps the set-id and
  // sticky bits, so a stray one would fail the comparison.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every path under `root` with its content or link target: what "unchanged" is judged by.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // A missing root gives an empty map, so a snapshot can be compared even if nothing was
  // installed.
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string key = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them: "current" would otherwise be
    // recorded as a plain folder and a changed target would go unnoticed. The iterator doesn't
    // descend into linked folders either.
    if (it->is_symlink()) tree[key] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) tree[key] = "/";
    else tree[key] = read_file(it->path());
  }
  return tree;
}

// Runs the real updater plugin against a server that is started once for the suite, while each
// test gets an empty www folder, its own data home and a fresh app. A test publishes an archive,
// signs it, publishes a manifest naming both, then calls update() or the single commands. The
// signing must follow the archive, since minisign reads the published file. Refusals are judged by
// comparing app_root() with installed_.
class UpdaterTest : public ::testing::Test {
 protected:
  static inline fs::path dir_;
  // Stays -1 until the server has been spawned, and teardown signals it only when positive:
  // kill(-1) would reach every process the user may signal.
  static inline pid_t server_ = -1;
  static inline int port_ = 0;

  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("updater-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www");
    const std::string d = dir_.string();
    // A certificate authority of our own and a server certificate for 127.0.0.1 signed by it.
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=updater-test-ca -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/server.key -out " + d +
        "/server.csr -subj /CN=127.0.0.1");
    write_file(dir_ / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -out " +
        d + "/server.pem -days 2 -extfile " + d + "/ext.cnf");
    // "ours" is the key pair the app is configured to accept; "other" makes valid signatures by a
    // key it doesn't know. -W leaves out the password, so signing never stops at a prompt.
    for (const char* name : {"ours", "other"})
      run("minisign -G -W -p " + d + "/" + name + ".pub -s " + d + "/" + name + ".key");

    // The server's stdout goes into this pipe, through which it reports the port it listens on.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // These strings have to live until posix_spawnp returns, since argv holds pointers into them.
    std::string script = kFixtureScript.string(), www = d + "/www", cert = d + "/server.pem", key = d + "/server.key";
    std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(script.c_str()), const_cast<char*>("serve"),
                            www.data(), cert.data(), key.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&server_, "python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a server that dies early gives end of file
    // below instead of leaving the read blocked.
    close(out[1]);
    FILE* reader = fdopen(out[0], "r");
    // Blocks until the port has been printed, so no test runs before the server has reported
    // itself.
    ASSERT_EQ(std::fscanf(reader, "%d", &port_), 1) << "the test server did not start";
    std::fclose(reader);
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      // Collects the exit status so no zombie remains, and makes sure the server is gone before
      // its folder is deleted.
      waitpid(server_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  void SetUp() override {
    // port_ is still 0 if the suite's setup stopped early; each test then fails here rather than
    // with confusing connection errors.
    ASSERT_GT(port_, 0);
    // Manifests, archives and the .status and .location files of the previous test would otherwise
    // still be served.
    for (const auto& entry : fs::directory_iterator(dir_ / "www")) fs::remove_all(entry.path());
    data_home_ = dir_ / ("data-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_home_);
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    setenv("WEBSHELL_TEST_UPDATER_CA", (dir_ / "ca.pem").c_str(), 1);
    // The installed release that every refusal must leave as it was.
    write_file(app_root() / "versions" / "0.1.0" / "orbalune", "release 0.1.0");
    // The target is relative to the link's own folder, so it resolves to
    // app_root()/versions/0.1.0.
    fs::create_directory_symlink("versions/0.1.0", app_root() / "current");
    // Stands in for the path of the running program. Lying below app_root(), it makes the updater
    // treat this copy as one it may replace.
    setenv("WEBSHELL_TEST_RUNNING_EXECUTABLE", (app_root() / "current" / "orbalune").c_str(), 1);
    // Taken before the app exists, so anything the app changes afterwards shows up as a
    // difference.
    installed_ = snapshot(app_root());

    auto context = testing_support::make_context(store_, {{"/index.html", "<entry>"}});
    // The standard grant from make_context has no updater commands, so they are added here for the
    // main window.
    for (const char* key : {"plugin:updater|check", "plugin:updater|download_and_install"})
      context.permissions.push_back({key, {{{"main"}, std::nullopt}}});
    // Appending broke the key order: "plugin:updater|check" belongs before "plugin:window|hide".
    std::sort(context.permissions.begin(), context.permissions.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    // The public key is given as base64 of the whole .pub file, comment line included, not just of
    // the key line.
    context.plugin_settings = {
        {"updater",
         {{"endpoints", {"https://127.0.0.1:" + std::to_string(port_) + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"}},
          {"pubkey", base64(read_file(dir_ / "ours.pub"))}}}};
    auto backend = std::make_unique<shell::HeadlessBackend>();
    // Taken before the move below, after which the app owns the backend and this pointer is the
    // tests' way in.
    headless_ = backend.get();
    shell::AppBuilder builder;
    builder.plugin(shell::make_updater_plugin());
    auto built = builder.build(std::move(context), std::move(backend));
    ASSERT_TRUE(built.ok()) << built.error();
    app_.emplace(std::move(built.value()));
    shell::WindowConfig main;
    main.label = "main";
    ASSERT_TRUE(app_->create_window(main).ok());
  }

  void TearDown() override {
    unsetenv("WEBSHELL_TEST_RUNNING_EXECUTABLE");
    // The app is released before its data folder is deleted, so it can't be using files that are
    // being removed.
    testing_support::release_app(app_);
    fs::remove_all(data_home_);
  }

  fs::path app_root() const { return data_home_ / "ai.kestrava.orbalune" / "app"; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  Json call(const std::string& command, const Json& args = Json::object()) {
    return headless_->call("main", command, args);
  }
  static std::string rejection(const Json& reply) {
    // A success is turned into text as well, so a command that should have been refused fails the
    // comparison with a readable value. A null result becomes "<resolved null>".
    return reply.at("ok").get<bool>() ? "<resolved " + reply.at("value").dump() + ">" : reply.at("error").get<std::string>();
  }

  fs::path www(const std::string& path) const { return dir_ / "www" / path; }

  // An archive served at /archives/{name}, returning its bytes.
  std::string publish_archive(const std::string& name, const std::vector<std::string>& entries) {
    // As the tests use them, entries have three forms: "name=text" is a file, "name/" a folder and
    // "name@target" a symbolic link.
    std::string command = "python3 " + kFixtureScript.string() + " archive " + www("archives/" + name).string();
    fs::create_directories(www("archives"));
    // Quoted because texts such as "release 0.2.0" contain spaces that the shell would split.
    for (const auto& entry : entries) command += " '" + entry + "'";
    run(command);
    return read_file(www("archives/" + name));
  }

  // The signature file's text for `file`, made by minisign with key `key`; the trusted comment
  // names `version` as a release's does.
  std::string sign(const std::string& file, const std::string& key, const std::string& version, bool legacy = false) {
    return sign_with_comment(file, key, "version:" + version + " file:" + file, legacy);
  }
  std::string sign_with_comment(const std::string& file, const std::string& key, const std::string& comment,
                                bool legacy = false) {
    // Each signing reuses this one file; the text is returned at once, so earlier signatures held
    // by a test aren't affected.
    fs::path signature = dir_ / "last.minisig";
    // -l asks minisign for the legacy format, which signs the file's bytes directly. The comment
    // is quoted since it holds spaces or tabs.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / (key + ".key")).string() + " -m " +
        www("archives/" + file).string() + " -x " + signature.string() + " -t '" + comment + "'");
    return read_file(signature);
  }

  void publish_manifest(const std::string& version, const std::string& archive, const std::string& signature) {
    // Nothing signs the manifest itself. Version, archive and signature are independent arguments
    // so that a test can combine ones that don't belong together.
    Json manifest{{"version", version},
                  {"url", base_url() + "/archives/" + archive},
                  {"signature", base64(signature)},
                  {"notes", "Fixes"},
                  {"pub_date", "2026-12-01T00:00:00Z"}};
    write_file(www(kManifestPath), manifest.dump());
  }

  // check, then download_and_install; the refusal text of whichever failed.
  std::string update() {
    Json found = call("plugin:updater|check");
    // The prefix tells which step refused, so a test expecting a bad manifest can't pass on a
    // refusal from the download.
    if (!found.at("ok").get<bool>()) return "check: " + found.at("error").get<std::string>();
    if (found.at("value").is_null()) return "no update";
    return rejection(call("plugin:updater|download_and_install", {{"rid", found["value"]["rid"]}}));
  }

  // Declared before app_ and so destroyed after it, because the app's context holds views into
  // this store.
  testing_support::AssetStore store_;
  shell::HeadlessBackend* headless_ = nullptr;
  std::optional<shell::App> app_;
  fs::path data_home_;
  std::map<std::string, std::string> installed_;
};

TEST_F(UpdaterTest, AnswersNoUpdateForNoContentAndForVersionsNotNewer) {
  // A .status file beside a path makes the server answer with that code. It is removed afterwards
  // so that the manifests below are served.
  write_file(www(std::string(kManifestPath) + ".status"), "204");
  EXPECT_EQ(call("plugin:updater|check"), (Json{{"ok", true}, {"value", nullptr}}));
  fs::remove(www(std::string(kManifestPath) + ".status"));

  publish_archive("a.tar.gz", {"orbalune=new"});
  // None of these is newer than 0.1.0: a leading "v" and build metadata don't affect precedence,
  // and 0.1.0-rc.1 comes before its release. Each is correctly signed, so the version alone
  // decides.
  for (const char* version : {"0.1.0", "0.0.9", "v0.1.0", "0.1.0+build.7", "0.1.0-rc.1"}) {
    publish_manifest(version, "a.tar.gz", sign("a.tar.gz", "ours", version));
    EXPECT_EQ(update(), "no update") << version;
  }
  EXPECT_EQ(snapshot(app_root()), installed_);
}

TEST_F(UpdaterTest, RefusesWhatIsNotAValidReleaseDescription) {
  // Decodes as base64 and has the four lines of a minisign file, so that in the bodies below the
  // one field that is missing or malformed is what causes the refusal.
  std::string signature = base64("untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n");
  const std::string url = base_url() + "/archives/a.tar.gz";
  // In turn: no JSON, no object, no version, no url, no signature, a version that doesn't parse, a
  // plain http address, a signature that isn't base64, and a version given as a number. All must
  // end in the same message during the check.
  for (const std::string& body : {
           std::string("not json"),
           std::string("[]"),
           Json{{"url", url}, {"signature", signature}}.dump(),
           Json{{"version", "0.2.0"}, {"signature", signature}}.dump(),
           Json{{"version", "0.2.0"}, {"url", url}}.dump(),
           Json{{"version", "two"}, {"url", url}, {"signature", signature}}.dump(),
           Json{{"version", "0.2.0"}, {"url", "http://127.0.0.1/a.tar.gz"}, {"signature", signature}}.dump(),
           Json{{"version", "0.2.0"}, {"url", url}, {"signature", "not base64!"}}.dump(),
           Json{{"version", 2}, {"url", url}, {"signature", signature}}.dump(),
       }) {
    write_file(www(kManifestPath), body);
    EXPECT_EQ(update(), std::string("check: ") + kInvalidRelease) << body;
  }
  for (const char* status : {"500", "404", "403"}) {
    write_file(www(std::string(kManifestPath) + ".status"), status);
    EXPECT_EQ(update(), std::string("check: ") + kInvalidRelease) << status;
  }
  EXPECT_EQ(snapshot(app_root()), installed_);
}

TEST_F(UpdaterTest, RefusedDownloadsLeaveTheInstalledFilesUnchanged) {
  std::string good = publish_archive("good.tar.gz", {"orbalune=release 0.2.0", "lib/", "lib/data.txt=data"});
  std::string ours = sign("good.tar.gz", "ours", "0.2.0");
  std::string other = sign("good.tar.gz", "other", "0.2.0");

  std::string edited_comment = ours;
  // Both texts are nine characters long, so the layout stays intact. The archive's own signature
  // still holds, and what fails is the second signature, which covers the trusted comment.
  edited_comment.replace(edited_comment.find("file:good"), 9, "file:evil");

  std::string flipped = good;
  // Flips a single bit in the middle; the length stays the same, so the mismatch can be found only
  // by verifying the content.
  flipped[flipped.size() / 2] ^= 0x01;
  write_file(www("archives/flipped.tar.gz"), flipped);

  // This and the next two archives are signed with the accepted key, so they get past verification
  // and must be stopped by the rules for archive entries.
  publish_archive("escape.tar.gz", {"orbalune=x", "../../escaped=owned"});
  std::string escape_signature = sign("escape.tar.gz", "ours", "0.2.0");
  publish_archive("absolute.tar.gz", {"orbalune=x", "/tmp/updater-test-absolute=owned"});
  std::string absolute_signature = sign("absolute.tar.gz", "ours", "0.2.0");
  publish_archive("link.tar.gz", {"orbalune=x", "lib@/etc"});
  std::string link_signature = sign("link.tar.gz", "ours", "0.2.0");
  // A .location file makes the server redirect. The target is the good archive with a matching
  // signature, so the move from https to http is the one thing wrong.
  write_file(www("archives/moved.tar.gz.location"), "http://127.0.0.1:" + std::to_string(port_) + "/archives/good.tar.gz");

  struct Case {
    const char* what;
    std::string archive;
    std::string signature;
    std::string expected;  // a part of the refusal
  };
  const std::vector<Case> cases{
      {"missing archive", "gone.tar.gz", ours, "Download request failed with status: 404"},
      {"another key", "good.tar.gz", other, "signed with another key"},
      {"flipped byte", "flipped.tar.gz", ours, "does not match the downloaded file"},
      {"edited trusted comment", "good.tar.gz", edited_comment, "trusted comment has been altered"},
      {"entry escaping the folder", "escape.tar.gz", escape_signature, "outside the install folder"},
      {"absolute entry", "absolute.tar.gz", absolute_signature, "absolute path"},
      {"symbolic link entry", "link.tar.gz", link_signature, "neither a file nor a folder"},
      {"redirect to plain http", "moved.tar.gz", ours, "Update request failed"},
  };
  for (const auto& c : cases) {
    // The offered version equals the signed one in each case, which keeps the version comparison
    // from being the reason for a refusal.
    publish_manifest("0.2.0", c.archive, c.signature);
    std::string refusal = update();
    EXPECT_NE(refusal.find(c.expected), std::string::npos) << c.what << ": " << refusal;
    EXPECT_EQ(snapshot(app_root()), installed_) << c.what;
  }
  // The snapshot covers app_root() alone, so places above it and in /tmp, where a stray entry
  // could land, are looked at separately.
  EXPECT_FALSE(fs::exists(app_root() / "escaped"));
  EXPECT_FALSE(fs::exists(app_root().parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/updater-test-absolute"));
}

TEST_F(UpdaterTest, InstallsANewerSignedReleaseForTheNextStartWithProgress) {
  ASSERT_TRUE(call("plugin:event|listen", {{"event", "updater://progress"}}).at("ok").get<bool>());
  for (bool legacy : {true, false}) {  // "Ed" signs the bytes, "ED" their hash
    // The second round also shows that a prerelease is offered when it is newer than the running
    // version.
    std::string version = legacy ? "0.2.0" : "0.3.0-beta.1";
    std::string archive = "release-" + version + ".tar.gz";
    std::string bytes = publish_archive(archive, {"orbalune=release " + version, "lib/", "lib/data.txt=data"});
    publish_manifest(version, archive, sign(archive, "ours", version, legacy));
    // Drops the first round's events, which would otherwise be added to the second round's byte
    // count.
    headless_->window("main")->events.clear();

    Json found = call("plugin:updater|check");
    ASSERT_TRUE(found.at("ok").get<bool>()) << found;
    EXPECT_EQ(found["value"]["version"], version);
    // Still 0.1.0 in the second round, although 0.2.0 is installed by then: the running version
    // comes from the app's context, not from the "current" link.
    EXPECT_EQ(found["value"]["currentVersion"], "0.1.0");
    EXPECT_EQ(found["value"]["body"], "Fixes");
    EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", found["value"]["rid"]}}),
              (Json{{"ok", true}, {"value", nullptr}}));

    fs::path current = app_root() / "current";
    ASSERT_TRUE(fs::is_symlink(current));
    EXPECT_EQ(read_file(current / "orbalune"), "release " + version);
    EXPECT_EQ(read_file(current / "lib" / "data.txt"), "data");
    EXPECT_EQ(read_file(app_root() / "versions" / "0.1.0" / "orbalune"), "release 0.1.0");  // the running one stays
    // Private like the rest of the data, whatever modes the archive gives: the program stays
    // executable by its owner.
    const fs::path release = fs::canonical(current);
    EXPECT_EQ(mode_of(release), 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(release)) {
      // Folders need the execute bit to be entered, and "orbalune" is the program, so both are
      // 0700; lib/data.txt has to be 0600.
      const bool executable = entry.is_directory() || entry.path().filename() == "orbalune";
      EXPECT_EQ(mode_of(entry.path()), executable ? 0700u : 0600u) << entry.path();
    }

    std::vector<std::string> kinds;
    std::size_t received = 0;
    for (const auto& [event, payload] : headless_->window("main")->events) {
      ASSERT_EQ(event, "updater://progress");
      Json data = Json::parse(payload);
      // Runs of the same event are folded into one, since the number of chunks isn't fixed:
      // Started, Progress, Progress, Finished becomes three entries. A Progress after Finished
      // would add a fourth and fail.
      if (kinds.empty() || kinds.back() != data["event"]) kinds.push_back(data["event"]);
      if (data["event"] == "Started") {
        EXPECT_EQ(data["data"]["contentLength"], bytes.size());
      }
      // chunkLength is the size of one chunk, not a running total, so the sum has to equal the
      // archive's size.
      if (data["event"] == "Progress") received += data["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    EXPECT_EQ(received, bytes.size());
  }
  // No staging folder or spare link is left behind.
  for (const auto& entry : fs::directory_iterator(app_root() / "versions"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  for (const auto& entry : fs::directory_iterator(app_root()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(UpdaterTest, TheVersionCheckedAndInstalledIsTheSignedOne) {
  // A genuine older release, replayed under a newer version in the unsigned manifest.
  publish_archive("old.tar.gz", {"orbalune=release 0.0.9"});
  std::string old_release = sign("old.tar.gz", "ours", "0.0.9");
  publish_archive("new.tar.gz", {"orbalune=release 0.2.0"});
  struct Case {
    const char* what;
    std::string offered;
    std::string archive;
    std::string signature;
    std::string expected;
  };
  // All these signatures are genuine and by the accepted key; what fails is the version in the
  // trusted comment. It must appear exactly once and match the offer, so two versions are refused
  // even though one of them is 0.2.0.
  const std::vector<Case> cases{
      {"older release offered as newer", "9.9.9", "old.tar.gz", old_release,
       "The update signature is for version 0.0.9, not the offered 9.9.9"},
      {"running release offered as newer", "0.2.0", "old.tar.gz", sign("old.tar.gz", "ours", "0.1.0"),
       "The update signature is for version 0.1.0, not the offered 0.2.0"},
      {"no signed version", "0.2.0", "new.tar.gz", sign_with_comment("new.tar.gz", "ours", "release for tests"),
       "does not name the release's version"},
      {"two signed versions", "0.2.0", "new.tar.gz",
       sign_with_comment("new.tar.gz", "ours", "version:0.2.0 version:0.0.9"), "does not name the release's version"},
      {"not a version", "0.2.0", "new.tar.gz", sign_with_comment("new.tar.gz", "ours", "version:latest"),
       "The update signature is for version latest, not the offered 0.2.0"},
  };
  for (const auto& c : cases) {
    publish_manifest(c.offered, c.archive, c.signature);
    std::string refusal = update();
    EXPECT_NE(refusal.find(c.expected), std::string::npos) << c.what << ": " << refusal;
    EXPECT_EQ(snapshot(app_root()), installed_) << c.what;
  }

  // minisign's own comment separates its fields with tabs; a leading "v" is the same version.
  publish_manifest("v0.2.0", "new.tar.gz", sign_with_comment("new.tar.gz", "ours", "timestamp:1\tversion:0.2.0\tfile:x"));
  // The offered "v0.2.0" and the signed "0.2.0" count as equal, and the tab-separated field is
  // found, so the install resolves with null.
  EXPECT_EQ(update(), "<resolved null>");
  EXPECT_EQ(read_file(app_root() / "current" / "orbalune"), "release 0.2.0");
}

TEST_F(UpdaterTest, ACopyOutsideTheInstallFolderHearsOfTheUpdateButDoesNotInstallIt) {
  std::string archive = "release-0.2.0.tar.gz";
  publish_archive(archive, {"orbalune=release 0.2.0"});
  publish_manifest("0.2.0", archive, sign(archive, "ours", "0.2.0"));
  // Checked first from the installed path, so the false further down can be put down to the
  // changed path alone.
  EXPECT_EQ(call("plugin:updater|check").at("value").at("canInstall"), true);

  // Changed after the app was built, so the updater has to look at the path when a command runs.
  // Nothing needs to exist there; it just has to lie outside app_root().
  setenv("WEBSHELL_TEST_RUNNING_EXECUTABLE", (data_home_ / "build" / "orbalune").c_str(), 1);
  Json found = call("plugin:updater|check");
  ASSERT_TRUE(found.at("ok").get<bool>()) << found;
  EXPECT_EQ(found["value"]["version"], "0.2.0");
  EXPECT_EQ(found["value"]["canInstall"], false);
  // The handle is valid and the release correctly signed, so the location of the running copy is
  // what blocks the install.
  std::string refusal = rejection(call("plugin:updater|download_and_install", {{"rid", found["value"]["rid"]}}));
  EXPECT_NE(refusal.find("not running from the updater's install folder"), std::string::npos) << refusal;
  EXPECT_EQ(snapshot(app_root()), installed_);
}

TEST_F(UpdaterTest, AHandleMustComeFromACheck) {
  // No check has run in this test, so no handle has been given out and any number is unknown.
  EXPECT_EQ(rejection(call("plugin:updater|download_and_install", {{"rid", 999}})),
            "No update is known by this handle; check for updates first");
  // Without arguments call sends an empty object; the missing key gets its own message, different
  // from that for an unknown handle.
  EXPECT_EQ(rejection(call("plugin:updater|download_and_install")),
            "command plugin:updater|download_and_install missing required key rid");
}

}  // namespace

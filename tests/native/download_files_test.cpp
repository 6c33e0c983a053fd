// Where the shell writes a page's downloads: plain names in one folder, never over a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "download_files.hpp"

namespace fs = std::filesystem;

namespace {

TEST(DownloadFiles, SuggestedNamesBecomePlainVisibleNames) {
  struct Case {
    const char* suggested;
    const char* plain;
  } cases[] = {
      {"orbalune-export.zip", "orbalune-export.zip"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {"a\nb\tc.json", "abc.json"},
      {"notes. ", "notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::plain_file_name(c.suggested), c.plain) << c.suggested;
  EXPECT_LE(shell::plain_file_name(std::string(300, 'x') + ".json").size(), 200u);
}

TEST(DownloadFiles, SavesUnderAnUnusedNameAndNeverOverwrites) {
  fs::path folder = fs::temp_directory_path() / ("downloads-" + std::to_string(getpid()));
  fs::remove_all(folder);
  auto save = [&](const std::string& name, const std::string& bytes) {
    auto temporary = shell::create_temporary_file(folder, name);
    EXPECT_TRUE(temporary) << temporary.error();
    EXPECT_EQ(temporary.value().parent_path(), folder);
    std::ofstream(temporary.value()) << bytes;
    auto saved = shell::move_into_place(temporary.value(), folder, name);
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_FALSE(fs::exists(temporary.value()));
    return saved.value().filename().string();
  };
  EXPECT_EQ(save("export.zip", "first"), "export.zip");
  EXPECT_EQ(save("export.zip", "second"), "export (1).zip");
  EXPECT_EQ(save("export.zip", "third"), "export (2).zip");
  EXPECT_EQ(save("README", "plain"), "README");
  EXPECT_EQ(save("README", "again"), "README (1)");
  std::ifstream first(folder / "export.zip");
  std::string text((std::istreambuf_iterator<char>(first)), {});
  EXPECT_EQ(text, "first");
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file was left: " << entry.path();
    ++count;
  }
  EXPECT_EQ(count, 5u);
  fs::remove_all(folder);
}

}  // namespace

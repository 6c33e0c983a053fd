#include <gtest/gtest.h>

#include <string>

#include "headless_app.hpp"
#include "windows/note_window.hpp"

namespace {

class NoteWindowTest : public testing_support::HeadlessAppTest {
 protected:
  void SetUp() override { start_app({"main"}); }
};

TEST(NoteWindowId, AcceptsOnlyShortAsciiIds) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"0190c8a2-7b1e-7c3d-9e4f-0123456789ab", true},
      {"a", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"", false},
      {"../etc", false},
      {"a/b", false},
      {"a b", false},
      {"a?x=1", false},
      {"caf\xc3\xa9", false},
      {"bad\xff\xfe", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(orbalune::is_valid_note_id(c.id), c.valid) << c.id;
}

TEST_F(NoteWindowTest, OpensOneWindowWithItsRouteAndSize) {
  EXPECT_EQ(call("open_note_window", {{"noteId", "n-1"}}), (shell::Json{{"ok", true}, {"value", nullptr}}));
  auto* window = headless_->window("note-n-1");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->config.url, "window/notes/n-1");
  EXPECT_EQ(window->config.title, "Note");
  EXPECT_EQ(window->config.width, 760);
  EXPECT_EQ(window->config.height, 720);
  EXPECT_EQ(window->config.min_width, 420);
  EXPECT_EQ(window->config.min_height, 360);
  EXPECT_TRUE(window->config.resizable);
  EXPECT_TRUE(window->config.decorations);

  // A second call focuses the same window instead of building another.
  EXPECT_TRUE(call("open_note_window", {{"noteId", "n-1"}}).at("ok").get<bool>());
  EXPECT_EQ(headless_->window("note-n-1"), window);
}

TEST_F(NoteWindowTest, RefusesBadIdsAndArgumentsWithTheirTexts) {
  EXPECT_EQ(rejection(call("open_note_window", {{"noteId", "../main"}})), "invalid note id");
  EXPECT_EQ(rejection(call("open_note_window", {{"noteId", std::string(65, 'a')}})), "invalid note id");
  EXPECT_EQ(rejection(call("open_note_window", shell::Json::object())),
            "command open_note_window missing required key noteId");
  std::string wrong_type = rejection(call("open_note_window", {{"noteId", 7}}));
  EXPECT_NE(wrong_type.find("`noteId`"), std::string::npos) << wrong_type;
  EXPECT_EQ(headless_->window_labels().size(), 1u);
}

TEST_F(NoteWindowTest, RacingCallsMakeOneWindow) {
  // Two requests queued before either runs, as the router hands them to the main thread.
  int succeeded = 0;
  int answered = 0;
  for (int n = 0; n < 2; ++n) {
    app_->post_to_main([&] {
      succeeded += orbalune::open_or_focus_note_window(*app_, "race").ok() ? 1 : 0;
      answered += 1;
    });
  }
  ASSERT_TRUE(headless_->pump([&] { return answered == 2; }));
  EXPECT_EQ(succeeded, 2);
  EXPECT_EQ(headless_->window_labels().size(), 2u);
}

}  // namespace

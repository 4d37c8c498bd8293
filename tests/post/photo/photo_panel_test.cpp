// Photo mode's panel and notices drawn into a real ImGui frame (its default
// font), the rows' texts for what the display and the pack offer, the
// setting toggles, and the pictures' names, folders and notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frontend/settings.h"
#include "post/photo/photo_capture.h"
#include "post/photo/photo_mode.h"
#include "post/photo/photo_panel.h"
#include "tests/frontend/overlay/imgui_fixture.h"
#include "tests/post/photo/photo_fake.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::photo;
using photo_test::fake;

// Every test starts with photo mode already entered on freshly installed fake services, inside the
// ImGui context of the base fixture. The order matters: the context first, then the fake, then
// entering. TearDown unhooks the services before the base closes.
class PhotoPanel : public frontend_test::ImGuiTest {
 protected:
  void SetUp() override {
    ImGuiTest::SetUp();
    photo_test::install_fake();
    photo_mode_enter();
  }
  void TearDown() override {
    photo_services_install(nullptr);
    ImGuiTest::TearDown();
  }
  // Runs one whole frame and returns the edges of what it drew as left, top, right, bottom in x,
  // y, z, w. A frame that draws nothing gives all zeros, so a right edge of 0 means nothing was
  // shown.
  static ImVec4 drawn(const PanelLook& look) {
    new_frame();
    draw_photo_panel(look);
    const ImVec4 b = foreground().VtxBuffer.Size > 0 ? bounds() : ImVec4(0, 0, 0, 0);
    imgui_end_frame();
    return b;
  }
};

TEST_F(PhotoPanel, TheNoticeIsCentredBelowTheTopForTwoAndAHalfSeconds) {
  photo_toggle_option(0);
  EXPECT_EQ(photo_state().notice_text, "Glow: Soft");
  // With the panel hidden, the bounds cover the notice alone.
  photo_state().panel_visible = false;
  const uint64_t set = fake().now_ms;
  // 2499 ms is the last moment the notice is drawn; at 2500 it is already gone.
  const ImVec4 box = drawn({1.0f, "kb", nullptr, set + 2499});
  // The box's edges with ImGui's half-pixel anti-aliasing fringe.
  EXPECT_NEAR(box.y, 24.0f, 0.51f);
  EXPECT_NEAR((box.x + box.z) / 2.0f, frontend_test::kWidth / 2.0f, 0.5f);
  const ImVec2 text = ImGui::GetFont()->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, "Glow: Soft");
  // Top margin, text height and 16 pixels of padding: 24 + 22 + 16 = 62 for one line at size 22.
  EXPECT_NEAR(box.w, 24.0f + text.y + 16.0f, 0.51f);
  EXPECT_EQ(drawn({1.0f, "kb", nullptr, set + 2500}).z, 0.0f);
  // At scale 2 everything doubles.
  EXPECT_NEAR(drawn({2.0f, "kb", nullptr, set + 10}).y, 48.0f, 0.51f);
}

TEST_F(PhotoPanel, ThePanelHasEightCameraRowsWithTheKeyboardAndSevenWithAGamepad) {
  for (const auto& [style, rows] : {std::pair{"kb", 8}, std::pair{"xbox", 7}}) {
    SCOPED_TRACE(style);
    const ImVec4 box = drawn({1.0f, style, nullptr, fake().now_ms});
    const float title = ImGui::GetFont()->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, "Photo mode").y + 6.0f;
    EXPECT_NEAR(box.x, 24.0f, 0.51f);
    // The panel hangs from the bottom margin, so a missing row moves its top edge down and leaves
    // the bottom where it is.
    EXPECT_NEAR(box.w, frontend_test::kHeight - 24.0f, 0.51f);
    // With a 22 pixel title line plus its 6 pixel gap, eight rows give 24 + 28 + 272 + 1 = 325 and
    // seven give 291. The last 1 is the half-pixel fringe at top and bottom.
    EXPECT_NEAR(box.w - box.y, 24.0f + title + float(rows) * 34.0f + 1.0f, 0.02f);
    EXPECT_EQ(photo_camera_rows(std::string(style) == "kb").size(), size_t(rows));
  }
  EXPECT_EQ(photo_camera_rows(false)[6].label, "Hide this \u00b7 hold to leave");
}

TEST_F(PhotoPanel, WhatTheDisplayAndThePackLackReadsSoAndDoesNotToggle) {
  fake().display_hdr = false;
  fake().texpack = 0;
  const std::vector<PhotoRow> rows = photo_setting_rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].label, "HDR: Not on this display");
  EXPECT_EQ(rows[2].label, "HD textures: No pack");
  EXPECT_EQ(rows[5].label, "Resolution: 1080p");
  EXPECT_EQ(rows[6].label, "Ratio: Game");
  EXPECT_EQ(rows[5].key_glyphs, (std::vector<std::string>{"page_up", "page_down"}));
  // Option numbers are not row indices: option 0 changes the glow, while row 0 is HDR.
  photo_toggle_option(2);
  photo_toggle_option(4);
  EXPECT_EQ(fake().toggles, 0);
  // Shadow edges without character shadows, skin without per-pixel light.
  settings.char_shadows = 0;
  settings.per_pixel_lighting = false;
  photo_toggle_option(11);
  // The toggle count is never reset, so 0 here covers all four refused calls.
  photo_toggle_option(14);
  EXPECT_EQ(fake().toggles, 0);
}

TEST_F(PhotoPanel, PicturesGetDistinctNamesInTheFolderTheNoticeNames) {
  struct Case {
    const char* name;
    std::string pictures;
    std::string folder;
    std::string shown;
  };
  const std::string home = (dir() / "Pictures").string();
  // A separator already ending the path is kept and not doubled, while the shown name uses a
  // forward slash in each case.
  for (const Case& c : {Case{"no Pictures folder", "", "Kaelvane Photos", "Kaelvane Photos"},
                        Case{"Pictures", home, home + "/Kaelvane", "Pictures/Kaelvane"},
                        Case{"with a slash", home + "/", home + "/Kaelvane", "Pictures/Kaelvane"},
                        Case{"with a backslash", home + "\\", home + "\\Kaelvane", "Pictures/Kaelvane"}}) {
    SCOPED_TRACE(c.name);
    const PhotoFolder folder = photo_folder_for(c.pictures);
    EXPECT_EQ(folder.path, c.folder);
    EXPECT_EQ(folder.shown, c.shown);
    // The test creates none of these folders itself, so the lookup must have done it.
    EXPECT_TRUE(fs::is_directory(folder.path));
  }
  // Two pictures within one second: the second is not yet written when it
  // is asked for, a third finds both on disk.
  fake().pictures = home;
  photo_take_picture();
  EXPECT_TRUE(photo_state().save_pending);
  EXPECT_EQ(photo_state().notice_text, "Taking photo...");
  // The fake has only recorded the first path, so the "(2)" cannot come from looking at the disk.
  photo_take_picture();
  ASSERT_EQ(fake().saves.size(), 2u);
  EXPECT_EQ(fake().saves[0], home + "/Kaelvane/Kaelvane 2026-12-17 05.30.09.png");
  EXPECT_EQ(fake().saves[1], home + "/Kaelvane/Kaelvane 2026-12-17 05.30.09 (2).png");
  for (const std::string& path : fake().saves) std::ofstream(path) << "png";
  EXPECT_EQ(photo_file_name(home + "/Kaelvane", fake().date, ""),
            home + "/Kaelvane/Kaelvane 2026-12-17 05.30.09 (3).png");
  ++fake().saved;
  photo_note_saved();
  EXPECT_FALSE(photo_state().save_pending);
  EXPECT_EQ(photo_state().notice_text, "Saved to Pictures/Kaelvane");
}

TEST_F(PhotoPanel, AFailedSaveShowsItsNoticeAndEndsTheWait) {
  photo_take_picture();
  // Neither counter has moved, so the wait goes on.
  photo_note_saved();
  EXPECT_TRUE(photo_state().save_pending);
  ++fake().failed;
  photo_note_saved();
  EXPECT_FALSE(photo_state().save_pending);
  EXPECT_EQ(photo_state().notice_text, "Could not save the photo");
  // The next picture waits again and its success is seen.
  photo_take_picture();
  // The failure count still stands at 1, so the outcome must come from which counter changed, not
  // from which is above zero.
  ++fake().saved;
  photo_note_saved();
  EXPECT_EQ(photo_state().notice_text, "Saved to Kaelvane Photos");
}

}  // namespace

// The front end's start-up: the menu document loaded once (and its failure
// said once), the font faces in their order, the window icon handed to the
// renderer, the started values, and the overlay font added to ImGui's atlas
// or left to ImGui's own.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/overlays.h"
#include "frontend/resource_dir.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "tests/frontend/overlay/imgui_fixture.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using frontend_test::FrontendTest;
using frontend_test::ImGuiTest;

// What the fake document layer answers and what it records; the tests set the answers before they
// call load.
struct Layer {
  bool context = false;
  std::vector<std::string> faces;
  std::vector<std::string> missing;  // file names that fail
  bool stand_ins = true;             // the system has a face of every kind
  std::vector<std::string> documents;
  bool document_loads = true;
  std::vector<std::string> shown;
};
Layer g_layer;

// The table is built once, but its lambdas read g_layer on each call, so resetting g_layer in
// SetUp is enough to give each test a fresh layer.
const MenuDocumentLayer& fake_layer() {
  static const MenuDocumentLayer table{
      .has_context = [] { return g_layer.context; },
      .load_font_face =
          [](const std::string& path) {
            // Recorded before the check for a missing file, so the list shows each attempt in
            // order, failed ones included.
            g_layer.faces.push_back(path);
            for (const std::string& name : g_layer.missing)
              if (path.ends_with(name)) return false;
            return true;
          },
      .load_stand_in_face =
          [](const MenuFontFace& face, std::string* path) {
            *path = std::string("/system/") + face.family + (face.italic ? " italic" : "");
            return g_layer.stand_ins;
          },
      .load_document =
          [](const std::string& path) {
            g_layer.documents.push_back(path);
            return g_layer.document_loads;
          },
      .document = nullptr,
      .show_document = [] { g_layer.shown.push_back("show"); },
      .hide_document = [] { g_layer.shown.push_back("hide"); },
  };
  return table;
}

class MenuDocumentTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    g_layer = Layer{};
  }
};

TEST_F(MenuDocumentTest, WithoutAContextTheMenusAreOffAndSaySoOnce) {
  MenuDocument document(fake_layer);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(document.load("res"));
  // The context is still absent, so the second call fails as well, but without a second line in
  // the log.
  EXPECT_FALSE(document.load("res"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frontend] no RmlUi context; menus disabled\n");
  // After a failed load, show must stop short of the layer, whose list would otherwise hold a
  // "show".
  document.show();
  EXPECT_TRUE(g_layer.shown.empty());

  // The program's own: the document layer has not filled its table.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_menu_document());
  EXPECT_FALSE(load_menu_document());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frontend] no RmlUi context; menus disabled\n");
}

TEST_F(MenuDocumentTest, FacesLoadInOrderAndAMissingOneIsPassedOver) {
  g_layer.context = true;
  g_layer.missing = {"IMFellEnglish-Italic.ttf", "LaBelleAurore.ttf"};
  MenuDocument document(fake_layer);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(document.load("res"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frontend] font missing: res/fonts/IMFellEnglish-Italic.ttf\n"
            "[frontend] font stand-in for IMFellEnglish-Italic.ttf: /system/IM Fell English italic (italic)\n"
            "[frontend] font missing: res/fonts/LaBelleAurore.ttf\n"
            "[frontend] font stand-in for LaBelleAurore.ttf: /system/La Belle Aurore (script)\n");
  const std::vector<std::string> faces = {
      "res/fonts/FiraSans-Regular.ttf",        "res/fonts/FiraSans-Bold.ttf",
      "res/fonts/IMFellEnglish-Regular.ttf",   "res/fonts/IMFellEnglish-Italic.ttf",
      "res/fonts/IMFellEnglishSC-Regular.ttf", "res/fonts/LaBelleAurore.ttf",
  };
  EXPECT_EQ(g_layer.faces, faces);
  EXPECT_EQ(g_layer.documents, std::vector<std::string>{"res/ui/menu.rml"});
  // A repeated load reports success from the first one and does not ask the layer for the document
  // again.
  EXPECT_TRUE(document.load("res"));
  EXPECT_EQ(g_layer.documents.size(), 1u) << "loaded once";
  document.hide();
  document.show();
  EXPECT_EQ(g_layer.shown, (std::vector<std::string>{"hide", "show"}));
}

TEST_F(MenuDocumentTest, AMissingFaceWithoutAStandInSaysSoAndTheDocumentStillLoads) {
  g_layer.context = true;
  g_layer.missing = {"FiraSans-Bold.ttf"};
  // Neither the file nor a system face is available now. A face is not essential, so load must
  // still return true.
  g_layer.stand_ins = false;
  MenuDocument document(fake_layer);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(document.load("res"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frontend] font missing: res/fonts/FiraSans-Bold.ttf\n"
            "[frontend] no stand-in for FiraSans-Bold.ttf among the system's faces\n");
}

TEST_F(MenuDocumentTest, ADocumentThatDoesNotLoadTurnsTheMenusOff) {
  g_layer.context = true;
  g_layer.document_loads = false;
  MenuDocument document(fake_layer);
  testing::internal::CaptureStderr();
  // Here the context and the faces are fine and the document alone fails, which is enough to make
  // load return false and keep show from the layer.
  EXPECT_FALSE(document.load("res"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frontend] res/ui/menu.rml did not load; menus disabled\n");
  document.show();
  EXPECT_TRUE(g_layer.shown.empty());
}

struct Icon {
  int calls = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> first_pixel;
};
Icon g_icon;

class FrontendInitTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    // Cleared for each test, since the icon test expects exactly one call and the missing icon
    // test none.
    g_icon = Icon{};
    ::setenv("KV_RES_DIR", dir().c_str(), 1);
    RendererCoreHooks hooks{};
    hooks.set_window_icon = [](const uint8_t* pixels, int32_t width, int32_t height) {
      ++g_icon.calls;
      g_icon.width = width;
      g_icon.height = height;
      // Copies one pixel of four bytes, so the test does not depend on how long the renderer's
      // caller keeps the buffer.
      g_icon.first_pixel.assign(pixels, pixels + 4);
    };
    renderer_core_install(&hooks);
  }
  void TearDown() override {
    renderer_core_install(nullptr);
    FrontendTest::TearDown();
  }
};

TEST_F(FrontendInitTest, KeepsTheStartAndSetsTheIcon) {
  fs::create_directories(dir() / "icon");
  // Two RGB pixels in one row: three bytes each in the file, while the hook is handed four bytes a
  // pixel.
  const std::vector<uint8_t> rgb = {200, 100, 50, 1, 2, 3};
  ASSERT_TRUE(png_write_rgb(dir() / "icon" / "window.png", rgb, 2, 1));
  settings.anti_aliasing = 1;
  settings.anisotropy = 2;
  char program[] = "kaelvane";
  char option[] = "--no-card";
  // Shaped like main's own argv: writable strings and a closing null that the count of 2 leaves
  // out.
  char* argv[] = {program, option, nullptr};
  frontend_init(2, argv);
  EXPECT_EQ(started_anti_aliasing, 1);
  EXPECT_EQ(started_anisotropy, 2);
  EXPECT_EQ(kept_argv(), (std::vector<std::string>{"kaelvane", "--no-card"}));
  ASSERT_EQ(g_icon.calls, 1);
  EXPECT_EQ(g_icon.width, 2);
  EXPECT_EQ(g_icon.height, 1);
  // The first pixel keeps its colour and gains an opaque alpha of 255.
  EXPECT_EQ(g_icon.first_pixel, (std::vector<uint8_t>{200, 100, 50, 255}));
}

TEST_F(FrontendInitTest, AMissingIconIsPassedOver) {
  char program[] = "kaelvane";
  char* argv[] = {program, nullptr};
  // No icon was written under the resource directory, so start-up has to finish without calling
  // the hook.
  frontend_init(1, argv);
  EXPECT_EQ(g_icon.calls, 0);
}

class OverlayFontTest : public ImGuiTest {};

TEST_F(OverlayFontTest, MissingFontLeavesImGuisOwn) {
  ::setenv("KV_RES_DIR", dir().c_str(), 1);
  testing::internal::CaptureStderr();
  load_overlay_fonts();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frontend] font missing: " + dir().string() +
                "/fonts/FiraSans-Bold.ttf (FPS counter in ImGui's own)\n");
  // A null overlay font is how the failed load shows; the message says that the FPS counter then
  // uses ImGui's own.
  EXPECT_EQ(vantor::imgui::overlay_font, nullptr);
}

TEST_F(OverlayFontTest, TheFontJoinsTheAtlas) {
  // The path of a real font file, set by the build; the assertion below prints it if the file is
  // not there.
  const char* font = KV_TEST_FONT;
  ASSERT_TRUE(fs::exists(font)) << font;
  load_overlay_font_file(font);
  ASSERT_NE(vantor::imgui::overlay_font, nullptr);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  new_frame();
  // Baked at the size it is drawn at: 18 pixels high, not the 64 it was added at.
  const ImVec2 size = vantor::imgui::overlay_font->CalcTextSizeA(18.0f, FLT_MAX, 0.0f, "Skip");
  imgui_end_frame();
  // Text height follows the font's own metrics, so 15 to 21 pixels pass, while text at the added
  // size of 64 would fail.
  EXPECT_NEAR(size.y, 18.0f, 3.0f);
  // The pointer is global and outlives this test; the missing font test expects to find it null.
  vantor::imgui::overlay_font = nullptr;
}

}  // namespace

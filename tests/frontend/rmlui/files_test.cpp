// The SDL file interface: "file://" and relative paths under the base path,
// reads past the end, and failures reported as a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frontend/rmlui/system_interface.h"
#include "gfx/renderer.h"

namespace {

class FileInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = testing::TempDir() + "/rmlui_files/";
    std::filesystem::create_directories(base + "ui");
    std::ofstream(base + "ui/page.rml") << "0123456789";
    vantor::renderer_state().config.base_path = base.c_str();
  }
  void TearDown() override { vantor::renderer_state().config.base_path = nullptr; }
  std::string base;
  vantor::rmlui::FileInterface_SDL files;
};

TEST_F(FileInterfaceTest, PathsResolveUnderTheBasePathUnlessAbsolute) {
  struct Case {
    const char* path;
    std::string resolved;
  };
  const Case kCases[] = {
      {"file://ui/page.rml", base + "ui/page.rml"},
      {"ui/page.rml", base + "ui/page.rml"},
      {"file://", ""},
      {"/abs/page.rml", "/abs/page.rml"},
      {"\\\\share\\page.rml", "\\\\share\\page.rml"},
      {"C:/page.rml", "C:/page.rml"},
      {"C:page.rml", base + "C:page.rml"},
      {"file://x", base + "x"},
  };
  for (const Case& c : kCases) EXPECT_EQ(vantor::rmlui::resolve_file_path(c.path), c.resolved) << c.path;
}

TEST_F(FileInterfaceTest, ARelativeFileOpensAndAnEmptyPathFails) {
  const Rml::FileHandle file = files.Open("file://ui/page.rml");
  ASSERT_NE(file, 0u);
  EXPECT_EQ(files.Length(file), 10u);
  char buffer[32] = {};
  EXPECT_TRUE(files.Seek(file, 4, SEEK_SET));
  EXPECT_EQ(files.Read(buffer, sizeof buffer, file), 6u);  // up to the end, silently
  EXPECT_STREQ(buffer, "456789");
  EXPECT_EQ(files.Tell(file), 10u);
  EXPECT_EQ(files.Read(nullptr, 4, file), 0u);
  files.Close(file);
  EXPECT_EQ(files.Open("file://"), 0u);
  EXPECT_EQ(files.Read(buffer, 4, 0), 0u);
  EXPECT_FALSE(files.Seek(0, 0, SEEK_SET));
  EXPECT_EQ(files.Tell(0), 0u);
  EXPECT_EQ(files.Length(0), 0u);
  std::string text;
  EXPECT_TRUE(files.LoadFile("ui/page.rml", text));
  EXPECT_EQ(text, "0123456789");
}

}  // namespace

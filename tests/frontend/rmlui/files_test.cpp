// The SDL file interface: "file://" and relative paths under the base path,
// reads past the end, and failures reported as a missing file. The system
// interface's routing of the document layer's messages to the renderer log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/rmlui/system_interface.h"
#include "gfx/log.h"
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

// The program's file interface reads through the front end's bounded
// reader: a face or document that is a link to a device, or larger than its
// kind's limit, is refused with its path and reason at the error level (the
// level a default run prints), before its bytes are taken.
TEST_F(FileInterfaceTest, LinksToDevicesAndFilesPastTheLimitAreRefusedWithTheirReason) {
  static std::vector<std::string> lines;
  lines.clear();
  vantor::set_log_settings(
      [](vantor::LogLevel level, const char* module, const char* message, uint32_t) {
        if (level == vantor::LogLevel::Error) lines.push_back(std::string(module) + ": " + message);
      },
      vantor::LogLevel::Debug);
  std::filesystem::remove(base + "zero.ttf");
  std::filesystem::create_symlink("/dev/zero", base + "zero.ttf");
  std::ofstream(base + "ui/big.rcss").close();
  std::filesystem::resize_file(base + "ui/big.rcss", uint64_t(6) << 30);
  std::string text = "old";
  EXPECT_FALSE(files.LoadFile("zero.ttf", text));
  EXPECT_FALSE(files.LoadFile("file://ui/big.rcss", text));
  EXPECT_FALSE(files.LoadFile("ui/none.rml", text));
  EXPECT_TRUE(text.empty());
  vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "vantor::rmlui::FileInterface: Failed to load file '" + base +
                    "zero.ttf': not a regular file (a character device)",
                "vantor::rmlui::FileInterface: Failed to load file '" + base +
                    "ui/big.rcss': 6442450944 bytes; a document is at most 8388608",
                "vantor::rmlui::FileInterface: Failed to open file '" + base + "ui/none.rml': no such file",
            }));
  std::filesystem::remove(base + "ui/big.rcss");
}

// Each message type at its level under "vantor::rmlui", the text unchanged
// (braces too); an error answers false, an assertion ends the program.
TEST(SystemInterfaceTest, MessagesGoToTheRendererLogAtTheirLevel) {
  struct Line {
    vantor::LogLevel level;
    std::string module, message;
  };
  static std::vector<Line> lines;
  lines.clear();
  vantor::set_log_settings([](vantor::LogLevel level, const char* module, const char* message,
                              uint32_t) { lines.push_back({level, module, message}); },
                           vantor::LogLevel::Debug);
  vantor::rmlui::SystemInterface_Vantor system;
  struct Case {
    Rml::Log::Type type;
    vantor::LogLevel level;
    bool answer;
  };
  const Case kCases[] = {
      {Rml::Log::LT_ERROR, vantor::LogLevel::Error, false},
      {Rml::Log::LT_WARNING, vantor::LogLevel::Warning, true},
      {Rml::Log::LT_INFO, vantor::LogLevel::Info, true},
      {Rml::Log::LT_DEBUG, vantor::LogLevel::Debug, true},
      {Rml::Log::LT_ALWAYS, vantor::LogLevel::Info, true},
      {Rml::Log::LT_MAX, vantor::LogLevel::Info, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.type));
    lines.clear();
    EXPECT_EQ(system.LogMessage(c.type, "a {} b %s"), c.answer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].module, "vantor::rmlui");
    EXPECT_EQ(lines[0].message, "a {} b %s");
  }
  vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
  EXPECT_DEATH(system.LogMessage(Rml::Log::LT_ASSERT, "broken"), "broken");
  // Without a window there is no text input to start.
  system.ActivateKeyboard({10, 10}, 20);
  EXPECT_FALSE(system.text_input_active());
}

}  // namespace

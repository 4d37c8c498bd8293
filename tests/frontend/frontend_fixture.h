// Shared scaffolding of the front-end tests: a fresh temporary folder that
// is also the working folder, default settings, the start-up's state as a
// new process has it (no started values, no disc chosen, the menu document
// not yet loaded), KV_SETTINGS pointing into the folder, the hand-off
// variables cleared, and quick-state files with the header fields the
// hand-off reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/settings.h"
#include "machine/state/quick_state.h"

namespace frontend_test {

namespace fs = std::filesystem;

inline const char* const kHandoffVariables[] = {
    "KV_QUICKLOAD", "KV_STATE_RESUME", "KV_TITLE_RESUME",     "KV_TITLE_STATE", "KV_SKIP_INTRO",
    "KV_ISO",       "KV_ROOM_SLOTS",   "KV_ROOM_SLOTS_ASKED", "KV_COOP_STAY",   "KV_COOP_STAY_ASKED",
    "KV_RES_DIR",   "VANTOR_GLOW",
};

class FrontendTest : public testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("kv-frontend-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    for (const char* name : kHandoffVariables) ::unsetenv(name);
    ::setenv("KV_SETTINGS", ini().c_str(), 1);
    settings = Settings{};
    started_anti_aliasing = 0;
    started_anisotropy = 0;
    chosen_disc_path().clear();
    menu_document_reset_for_tests();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    for (const char* name : kHandoffVariables) ::unsetenv(name);
    ::unsetenv("KV_SETTINGS");
    settings = Settings{};
  }

  std::string ini() const { return (dir_ / "settings.ini").string(); }
  const fs::path& dir() const { return dir_; }

  static void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A quick-state file whose memory section records `memory_size`: the
  // 24-byte header and the MEM1 section's first word are all a probe reads.
  static void write_quick_state(const fs::path& path, uint32_t memory_size) {
    std::vector<uint8_t> bytes;
    auto le32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'K', 'V', 'Q', 'S', 'T', 'A', 'T', 'E'});
    le32(QUICK_STATE_VERSION);
    le32(1);
    bytes.insert(bytes.end(), {'G', 'K', 'V', 'P', '0', '1', 0, 0});
    bytes.insert(bytes.end(), {'M', 'E', 'M', '1'});
    le32(0);
    le32(4);
    le32(0);
    le32(memory_size);
    fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path old_cwd_;
  fs::path dir_;
};

}  // namespace frontend_test

// The window system's libraries taken over: the sound library's error lines
// reach the sink and not the standard error stream; a display that takes no
// connection is told to the program's handler, and the check then ends the
// process.
#include "platform/window_system.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;

TEST(WindowSystem, TheSoundLibrarysErrorsReachTheSinkAlone) {
  if (!sound_library_errors_to([](const char* line) { g_lines.emplace_back(line); })) {
    GTEST_SKIP() << "no sound library here";
  }
  // A device no configuration names: the library says so as an error.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(alsa, nullptr);
  using PcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
  const auto pcm_open = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
  ASSERT_NE(pcm_open, nullptr);
  testing::internal::CaptureStderr();
  void* pcm = nullptr;
  EXPECT_LT(pcm_open(&pcm, "kv_no_such_device", 0, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_NE(g_lines.back().find("kv_no_such_device"), std::string::npos) << g_lines.back();
  dlclose(alsa);
}

TEST(WindowSystem, ADisplayThatTakesNoConnectionEndsTheProcessThroughTheHandler) {
  // Not taken over yet: the check changes nothing.
  display_loss_check();
  if (dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD) == nullptr) GTEST_SKIP() << "no X library loaded";
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":65000", 1);
        // The handler tells; the check, for a failure the program cannot go
        // on from, ends the process.
        if (!display_loss_handler_install(
                nullptr, [](const char* display) { std::fprintf(stderr, "lost %s\n", display); }, nullptr)) {
          std::_Exit(3);
        }
        display_loss_check();
        std::_Exit(4);  // the check returned: the handler never ran
      },
      testing::ExitedWithCode(1), "lost :65000");
}

}  // namespace

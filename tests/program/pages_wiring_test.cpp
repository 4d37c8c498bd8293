// The pages' close count as program entry hands it on: a Solo / Co-op
// question that no page can answer (no menu document) is answered with the
// mode there is, and the pad read and the co-op mode both see the page end.
#include <gtest/gtest.h>

#include "coop/coop_front_services.h"
#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/pages/live_page.h"
#include "frontend/settings.h"
#include "sdk/upper_hooks.h"

namespace {

TEST(PagesWiring, ThePadReadAndTheCoopModeSeeTheSameCloseCount) {
  LivePageServices services{};
  services.ticks_ms = [] { return uint64_t{0}; };
  services.now_ns = [] { return uint64_t{0}; };
  services.load_document = [] { return false; };
  services.key_down = [](int) { return false; };
  services.read_gamepad = [](MenuButtons* out) { *out = MenuButtons{}; };
  services.set_silent = [](bool) {};
  services.draw_overlays = [] {};
  services.cover_screen = [] {};
  live_page_services_install(&services);
  settings.mod_coop = false;
  const uint32_t before = page_close_count();
  request_page(12, 1, 1, -1);  // the title's Load Game
  run_live_page();
  live_page_services_install(nullptr);
  EXPECT_EQ(take_pick_answer(), 2);
  EXPECT_EQ(page_close_count(), before + 1);
  EXPECT_EQ(sdk_page_close_count(), before + 1);
  EXPECT_EQ(coop_page_close_count(), before + 1);
  live_page_reset();
}

}  // namespace

// The renderer hook table: with no upper layer every forwarder does nothing;
// a fake upper layer's slots are called, and clearing withdraws them.
#include "gfx/renderer_hooks.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

namespace {

// Stands in for the upper layer by counting calls. The two fake functions go into a RendererHooks
// table, the renderer_ forwarders are called as the lower layer would call them, and the counters
// in the global fake show what got through. Plain function pointers carry no context, which is why
// that state is global and is zeroed before each test.
struct FakeUpperLayer {
  int events = 0;
  uint32_t last_type = 0;
  int cache_clears = 0;
};
FakeUpperLayer fake;

void fake_overlay_event(const SDL_Event* event) {
  ++fake.events;
  fake.last_type = event->type;
}
void fake_clear_texture_caches() { ++fake.cache_clears; }

class RendererHooksTest : public testing::Test {
 protected:
  void SetUp() override { fake = {}; }
  // Keeps one test's slots from being called by the next.
  void TearDown() override { renderer_hooks_clear(); }
};

TEST_F(RendererHooksTest, EmptyTableCallsNothing) {
  renderer_hooks_clear();
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  renderer_overlay_event(&event);
  renderer_clear_texture_caches();
  EXPECT_EQ(fake.events, 0);
  EXPECT_EQ(fake.cache_clears, 0);
}

TEST_F(RendererHooksTest, FilledSlotsAreCalledUntilCleared) {
  const RendererHooks table{fake_overlay_event, fake_clear_texture_caches};
  renderer_hooks_install(&table);
  SDL_Event event{};
  event.type = SDL_EVENT_MOUSE_MOTION;
  renderer_overlay_event(&event);
  renderer_clear_texture_caches();
  // The second call shows that a slot runs once per forwarded call, not once per install.
  renderer_clear_texture_caches();
  EXPECT_EQ(fake.events, 1);
  EXPECT_EQ(fake.last_type, uint32_t(SDL_EVENT_MOUSE_MOTION));
  EXPECT_EQ(fake.cache_clears, 2);

  renderer_hooks_clear();
  renderer_overlay_event(&event);
  renderer_clear_texture_caches();
  EXPECT_EQ(fake.events, 1);
  EXPECT_EQ(fake.cache_clears, 2);
}

TEST_F(RendererHooksTest, PartialTableLeavesTheOtherSlotEmpty) {
  // Slots are checked one by one: a null entry is skipped and the filled one still runs.
  const RendererHooks table{nullptr, fake_clear_texture_caches};
  renderer_hooks_install(&table);
  SDL_Event event{};
  renderer_overlay_event(&event);
  renderer_clear_texture_caches();
  EXPECT_EQ(fake.events, 0);
  EXPECT_EQ(fake.cache_clears, 1);
}

}  // namespace

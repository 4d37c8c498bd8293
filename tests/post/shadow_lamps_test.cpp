// The shadow lamp list: at most eight lamps, each with its views; lamps
// handed without view bytes count for every view; an empty hand-over clears.
#include "post/shadow_lamps.h"

#include <gtest/gtest.h>

namespace {

using namespace vantor::post;

TEST(ShadowLamps, EightAreKeptWithTheirViewsAndNoneClears) {
  ShadowLamp lamps[10];
  uint8_t views[10];
  for (int i = 0; i < 10; ++i) {
    lamps[i] = {float(i), 0, 0, 1, 1, 1, -50.0f};
    views[i] = uint8_t(1 + i % 3);
  }
  EXPECT_EQ(set_shadow_lamps(lamps, 10, views), 8);
  ASSERT_TRUE(has_shadow_lamps());
  ShadowLamp got[kMaxShadowLamps];
  uint8_t got_views[kMaxShadowLamps];
  ASSERT_EQ(get_shadow_lamps(got, got_views, kMaxShadowLamps), 8u);
  EXPECT_EQ(got[7].x, 7.0f);
  EXPECT_EQ(got_views[2], 3);
  EXPECT_EQ(get_shadow_lamps(got, got_views, 3), 3u);

  EXPECT_EQ(set_shadow_lamps(lamps, 2, nullptr), 2);
  ASSERT_EQ(get_shadow_lamps(got, got_views, kMaxShadowLamps), 2u);
  EXPECT_EQ(got_views[0], kEveryView);
  EXPECT_EQ(got_views[1], kEveryView);

  EXPECT_EQ(set_shadow_lamps(nullptr, 0, nullptr), 0);
  EXPECT_FALSE(has_shadow_lamps());
  EXPECT_EQ(set_shadow_lamps(lamps, -3, views), 0);
  EXPECT_FALSE(has_shadow_lamps());
}

}  // namespace

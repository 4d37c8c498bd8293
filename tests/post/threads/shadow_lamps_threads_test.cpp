// The shadow lamps stored from another thread while scene passes encode, as
// the game side hands its spell lights over while the render worker draws:
// the air's passes ask whether lamps are stored and the block's build reads
// them, while a second thread stores and clears them. Run under
// ThreadSanitizer with the threaded tests: a lamp read outside the lamps'
// mutex is reported as a race.
#include "gx_runtime/entry/renderer_settings.h"
#include "post/shadow_lamps.h"
#include "tests/post/shadow_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantor::post {
namespace {

TEST(ShadowLampsThreads, LampsStoredFromAnotherThreadWhileFramesEncode) {
  if (!gxcore_test::gpu().device) GTEST_SKIP() << "no software GPU";
  dol_vantor_set_volumetric(0.0f);
  const test::ShadowScene scene({0.4f, 0.4f, 0.4f});
  ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
  LightingBlock block = test::ShadowScene::block();
  block.light_count = 1;
  const float rune[7] = {-30, -140, -260, 0.4f, 0.6f, 1.0f, -40};
  std::memcpy(block.lights[0], rune, sizeof rune);
  block.shadow_lamps_present = 1;

  std::atomic<bool> stop{false};
  std::thread game([&] {
    ShadowLamp lamps[10];
    for (int i = 0; i < 10; ++i) lamps[i] = {float(i), -140, -260, 1, 1, 1, -40};
    const uint8_t masks[10] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
    for (int i = 0; !stop.load(); ++i) {
      set_shadow_lamps(lamps, i % 11, (i & 1) != 0 ? masks : nullptr);
      if (i % 5 == 0) set_shadow_lamps(nullptr, 0, nullptr);
    }
  });
  uint32_t read = 0;
  for (int frame = 0; frame < 40; ++frame) {
    ShadowLamp got[kMaxShadowLamps];
    uint8_t masks[kMaxShadowLamps];
    read += get_shadow_lamps(got, masks, kMaxShadowLamps);
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    scene.draw(encoder, {0.2f, 0.3f, 0.5f});
    scene.shadow_passes(unit, encoder, block);
    const wgpu::CommandBuffer commands = encoder.Finish();
    gxcore_test::gpu().device.GetQueue().Submit(1, &commands);
  }
  stop.store(true);
  game.join();
  set_shadow_lamps(nullptr, 0, nullptr);
  EXPECT_TRUE(gxcore_test::wait_idle(gxcore_test::gpu()));
  EXPECT_EQ(unit.counts().caster_passes, 40u);
  EXPECT_LE(unit.counts().volumetric, 40u);
  EXPECT_LE(read, 40u * kMaxShadowLamps);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace
}  // namespace vantor::post

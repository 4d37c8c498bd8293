// The copies on the software GPU: EFB colour readback of a BGRA source, and
// an XFB copy of a cleared EFB read back and written into guest memory as
// YUYV bytes while the game thread waits.
#include "copy_fixture.h"

#include "tests/gfx/conversions/copy_gpu.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using copy_test::install;
using copy_test::world;
using copy_test::xfb_record;
using gxcore_test::gpu;
using vantor::gfx::SharedTexture;

// Runs the EFB readback and the XFB copy against a real device and checks the bytes that come out.
// The fixture installs fresh hooks and a new EFB texture for a test, and the test clears that
// texture to a known colour and starts the copy. Results arrive through callbacks that run when
// the instance's events are pumped, so tests poll with wait_until or let the game thread's wait do
// the pumping.
constexpr wgpu::TextureUsage kUsage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc |
                                      wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;

SharedTexture gpu_texture(uint32_t width, uint32_t height, wgpu::TextureFormat format) {
  return copy_gpu::texture(width, height, format, kUsage);
}

void submit(const wgpu::CommandEncoder& encoder) {
  wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
}

// The EFB: a BGRA target cleared to red.
SharedTexture& efb() {
  // Kept static so that the captureless hook lambdas can reach it; the fixture fills it and
  // TearDown drops the reference.
  static SharedTexture t;
  return t;
}

// The clear is a render pass without draws: the load operation writes the colour and the pass ends
// at once. Alpha is always 1.
void clear_efb(double r, double g, double b) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = efb()->view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {r, g, b, 1.0};
  wgpu::RenderPassDescriptor desc{.colorAttachmentCount = 1, .colorAttachments = &colour};
  wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  encoder.BeginRenderPass(&desc).End();
  submit(encoder);
}

// Polls about once a millisecond and pumps events between polls. Running out of time is not
// reported, so callers check the result themselves; a predicate that stays false turns this into a
// fixed wait.
void wait_until(const std::function<bool()>& done, int milliseconds = 2000) {
  for (int i = 0; i < milliseconds && !done(); ++i) {
    gpu().instance.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class CopiesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so without a device no texture is made and the test body does
    // not run.
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    install();
    efb() = gpu_texture(640, 480, wgpu::TextureFormat::BGRA8Unorm);
  }
  void TearDown() override { efb() = nullptr; }
};

TEST_F(CopiesGpu, EfbReadbackOfBgraReturnsRgba) {
  clear_efb(1.0, 0.0, 0.0);
  // The request has to come before the encode call, which uses it up.
  efb_readback_request_once();
  efb_readback_encode_from(gpu().device, efb()->texture, 640, 480, wgpu::TextureFormat::BGRA8Unorm);
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  wait_until([&] { return efb_readback_result(&pixels, &width, &height); });
  ASSERT_EQ(width, 640u);
  ASSERT_EQ(height, 480u);
  ASSERT_EQ(pixels.size(), size_t{640} * 480 * 4);
  // Looks at the first and the last pixel, the last at byte 1228796. Red is stored as 0, 0, 255,
  // 255 in BGRA, so a 255 in front shows that the channels were swapped.
  for (size_t at : {size_t{0}, pixels.size() - 4}) {
    EXPECT_EQ(pixels[at], 255);
    EXPECT_EQ(pixels[at + 1], 0);
    EXPECT_EQ(pixels[at + 2], 0);
    EXPECT_EQ(pixels[at + 3], 255);
  }
  // A one-shot request is used up: no second readback starts.
  clear_efb(0.0, 1.0, 0.0);
  efb_readback_encode_from(gpu().device, efb()->texture, 640, 480, wgpu::TextureFormat::BGRA8Unorm);
  // Gives a stray second readback time to arrive. The EFB is green by now, so a red byte of 255
  // below means that the first result still stands.
  wait_until([] { return false; }, 100);
  ASSERT_TRUE(efb_readback_result(&pixels, nullptr, nullptr));
  EXPECT_EQ(pixels[0], 255);
}

// Every frame's readback lands in the one buffer kept from the first, and
// each result is that frame's picture, not the buffer's last one.
TEST_F(CopiesGpu, EfbReadbackKeepsItsBufferFromFrameToFrame) {
  // The counter runs on across tests, so the check below uses the difference.
  const uint64_t made = efb_readback_buffers_made();
  efb_readback_set_active(true);
  const double colours[][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (size_t frame = 0; frame < std::size(colours); ++frame) {
    clear_efb(colours[frame][0], colours[frame][1], colours[frame][2]);
    // A poll can still see the previous frame's picture, so it also waits for this frame's own
    // channel. The frame number doubles as the channel index: frame 1 is green, and the red
    // picture before it has 0 at byte 1.
    wait_until([&] {
      efb_readback_encode_from(gpu().device, efb()->texture, 640, 480, wgpu::TextureFormat::BGRA8Unorm);
      std::vector<uint8_t> pixels;
      return efb_readback_result(&pixels, nullptr, nullptr) && pixels[frame] == 255;
    });
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(efb_readback_result(&pixels, nullptr, nullptr));
    for (size_t at : {size_t{0}, pixels.size() - 4})
      for (size_t c = 0; c < 3; ++c) EXPECT_EQ(pixels[at + c], c == frame ? 255 : 0) << frame << " " << c;
  }
  efb_readback_set_active(false);
  EXPECT_EQ(efb_readback_buffers_made() - made, 1u);
  efb_readback_shutdown();  // ends the readback still mapping, as the renderer's end does
}

TEST_F(CopiesGpu, EfbReadbackRefusesOtherFormats) {
  efb_readback_set_active(true);
  // The readback is active, so it is the float format that keeps a result from appearing.
  efb_readback_encode_from(gpu().device, efb()->texture, 640, 480, wgpu::TextureFormat::RGBA16Float);
  wait_until([] { return false; }, 100);
  EXPECT_FALSE(efb_readback_result(nullptr, nullptr, nullptr));
  efb_readback_set_active(false);
}

TEST_F(CopiesGpu, XfbCopyOfAClearedEfbReachesGuestMemory) {
  // The recorder's part done at once: each ended pass copies the EFB
  // rectangle into its target, as the render worker would.
  CopyHooks& h = copy_hooks();
  // The target has the EFB's BGRA format, whatever format was asked for, because a
  // texture-to-texture copy needs matching formats.
  h.new_copy_target_texture = [](uint32_t width, uint32_t height, uint32_t, const char*) {
    return gpu_texture(width, height, wgpu::TextureFormat::BGRA8Unorm);
  };
  h.finish_pass_with_copy = [](SharedTexture&& target, const uint32_t rect[4], bool, bool, bool, const float*,
                               float, uint32_t, const vantor::gfx::CopyFilterParams*, bool) {
    wgpu::TexelCopyTextureInfo from{.texture = efb()->texture, .origin = {rect[0], rect[1], 0}};
    wgpu::TexelCopyTextureInfo to{.texture = target->texture};
    // Limited to the target's size, as a copy reaching past the texture is a validation error.
    const wgpu::Extent3D extent{std::min(rect[2], target->width), std::min(rect[3], target->height), 1};
    wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    encoder.CopyTextureToTexture(&from, &to, &extent);
    submit(encoder);
  };
  h.process_events = [] { gpu().instance.ProcessEvents(); };
  clear_efb(1.0, 0.0, 0.0);
  constexpr uint32_t kXfb = 0x180000;
  // 640 pixels at two bytes each give the stride of 1280. The picture takes 614400 bytes from
  // guest offset 0x80000 and fits in the 2 MiB of test memory.
  gxcore_execute_copy(xfb_record(kXfb, 640, 480, 1280, 480));

  // The presenter's part: read each request's texture into a mappable buffer
  // and store it when mapped.
  std::vector<XfbReadbackRequest> requests = gxcore_take_xfb_readbacks();
  ASSERT_EQ(requests.size(), 1u);
  const XfbReadbackRequest request = requests[0];
  // 2560 is a multiple of 256, which WebGPU requires of the row pitch in a texture-to-buffer copy.
  const uint32_t bytes_per_row = 640 * 4;
  const uint64_t size = uint64_t{bytes_per_row} * 480;
  wgpu::BufferDescriptor desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, .size = size};
  // Static because the map callback below captures nothing and has to reach both.
  static wgpu::Buffer buffer;
  static XfbReadbackGeometry geometry;
  buffer = gpu().device.CreateBuffer(&desc);
  geometry = request.geometry;
  wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo from{.texture = request.source->texture};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = bytes_per_row, .rowsPerImage = 480},
                               .buffer = buffer};
  const wgpu::Extent3D extent{640, 480, 1};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  submit(encoder);
  buffer.MapAsync(wgpu::MapMode::Read, 0, size, wgpu::CallbackMode::AllowProcessEvents,
                  [](wgpu::MapAsyncStatus status, wgpu::StringView) {
                    if (status != wgpu::MapAsyncStatus::Success) return;
                    const auto* rows =
                        static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, 640 * 4 * 480));
                    gxcore_store_xfb_ram(rows, 640 * 4, true, geometry);
                    // Unmapping ends the life of the mapped pointer, so it follows the store.
                    buffer.Unmap();
                  });

  // The game thread: the wait pumps the events that run the map callback.
  const uint64_t number = gxcore_xfb_copy_number(kXfb);
  // Starts negative, so the check after the join fails unless the wait reports success.
  int32_t waited = -2;
  // The main thread sits in join meanwhile, so the map callback runs inside this thread's wait,
  // through the process_events hook.
  std::thread game([&] { waited = gxcore_wait_xfb_ram(kXfb, number, 2000); });
  game.join();
  ASSERT_GE(waited, 0);
  const uint8_t* bytes = world().guest.data() + (kXfb - world().guest_base);
  // Two red pixels as YUYV in limited range: luma 82, Cb 90, luma 82 again, Cr 240.
  const uint8_t red[4] = {82, 90, 82, 240};
  for (size_t at : {size_t{0}, size_t{1280} * 480 - 4}) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[at + i], red[i]) << at << " " << i;
  }
  // The first byte after the last line is still zero, so the store did not run past the picture.
  EXPECT_EQ(bytes[1280 * 480], 0);
  // The static would otherwise hold the buffer beyond the test.
  buffer = nullptr;
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace

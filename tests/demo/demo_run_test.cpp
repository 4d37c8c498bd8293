// The demo end to end: the program boots the demo's disc image under a
// virtual X server for a fixed number of blocks, with the FIFO dump on; the
// tests read the frames back from the dump and check what was drawn, that a
// scripted pad moved it, that a quick state reproduces the next frame, and
// that a broken disc image stops the program with a message.
//
// The pictures themselves come next: a frame dump of chosen frames compared
// with reference pictures beside this file, as one more check in the
// scripted-input test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "tests/demo/demo_stream.h"

namespace {

namespace fs = std::filesystem;

// The demo's screen: 640x480, its squares 96 pixels a side (the checkered
// one twice that) with the coloured one starting in the middle, a red stamp
// that the texture copy's clear wipes, the 3D view's viewport and the
// scissor inside it, the picture-in-picture of the whole screen, and the
// peeked square with its two markers.
constexpr float kColouredStartX = 272.0f;
constexpr float kColouredStartY = 192.0f;
constexpr float kColouredMaxX = 544.0f;
constexpr float kCheckeredAt = 64.0f;
constexpr float kCheckeredSize = 192.0f;
constexpr float kScreenWidth = 640.0f;
constexpr float kScreenHeight = 480.0f;
constexpr float kStampAtX = 448.0f;
constexpr float kStampAtY = 320.0f;
constexpr float kStampSize = 64.0f;
constexpr float kLitFloorAtX = 16.0f;
constexpr uint32_t kViewX = 304, kViewY = 16, kViewWidth = 320, kViewHeight = 160;
constexpr uint32_t kCutX = 320, kCutY = 32, kCutWidth = 288, kCutHeight = 128;
constexpr uint32_t kPipX = 16, kPipY = 336;  // a quarter of the screen's size
constexpr uint32_t kPipWidth = 160, kPipHeight = 120;
constexpr uint32_t kPeekX = 576, kPeekY = 300, kPeekSize = 48;
constexpr uint32_t kColourMarkerY = 364, kDepthMarkerY = 428;
constexpr float kPageX = 448.0f, kPageY = 188.0f;  // the 432x480 CMPR page, drawn 108x120
constexpr float kPageWidth = 108.0f, kPageHeight = 120.0f;
constexpr uint8_t kClear[3] = {0x20, 0x30, 0x40};
constexpr uint8_t kPeekColour[3] = {0xC0, 0x40, 0xA0};
constexpr float kLitFloorAtY = 264.0f;
// The middle of the 3D view's additive lamp on the screen (24 pixels a side).
constexpr float kLampX = 492.0f, kLampY = 112.0f;
constexpr float kLitFloorSide = 64.0f;
constexpr float kCmprX = 208.0f, kPalettedX = 336.0f, kSmallY = 368.0f, kSmallSize = 96.0f;
// A retrace every 20 blocks, so that a run's frames follow from its block
// count alone; 4000 blocks are some thirty frames. Quick states are taken
// where the run loop polls for them, every 4096 blocks.
constexpr const char* kFrameBlocks = "KV_FRAME_BLOCKS=20 ";
constexpr int kBlocks = 4000;
constexpr int kQuickSaveBlock = 4096;

struct DemoRun {
  int exit_code = -1;
  std::string out;
  DumpedFrames dump;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Named after the test and the process: test runs of other checkouts may
// share the temporary folder.
fs::path fresh_folder() {
  const fs::path folder =
      fs::path(::testing::TempDir()) /
      ("demo_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
       std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Runs a shell command, appending what it prints to `out`; its exit code, or
// -1 when it did not exit.
int run_command(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> chunk;
  for (size_t got; (got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) out->append(chunk.data(), got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program in `folder` with the given arguments and environment, its own
// virtual X server on the software GPU, no vsync, the pipelines built where
// a draw asks for them (so that a frame is whole however busy the machine)
// and the FIFO dump written to fifo.txt.
// `effects` pins the post effects (all of them off by default).
DemoRun run_demo(const fs::path& folder, const std::string& arguments, const std::string& environment = "",
                 const std::string& effects = kEffectsOff) {
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 " +
      "VANTOR_SYNC_PIPELINES=1 KV_FIFO_DUMP=fifo.txt " + kFrameBlocks + effects + environment +
      " '" KV_WITH_XVFB_PATH "' '" + KV_DEMO_PROGRAM_PATH "' --no-launcher --no-card " + arguments + " 2>&1";
  DemoRun run;
  run.exit_code = run_command(command, &run.out);
  run.dump = read_fifo_dump(read_text(folder / "fifo.txt"));
  return run;
}

// The script run.sh in `folder` under its own virtual X server: what it
// printed (standard output and error).
std::string run_script(const fs::path& folder) {
  std::string out;
  run_command("cd '" + folder.string() + "' && '" KV_WITH_XVFB_PATH "' bash run.sh 2>&1", &out);
  return out;
}

std::string disc_arguments(int blocks) {
  return std::string("--iso '") + KV_DEMO_DISC_PATH + "' --max-blocks " + std::to_string(blocks);
}

// The complete frames after the start-up one, walked.
std::vector<WalkedFrame> walked_frames(const DemoRun& run) {
  std::vector<WalkedFrame> frames;
  const size_t complete = run.dump.frames.size() - (run.dump.last_complete ? 0 : 1);
  for (size_t i = 1; i < complete; ++i) frames.push_back(walk_demo_frame(run.dump.frames[i]));
  return frames;
}

TEST(DemoProgram, BootsFromTheDiscAndDrawsBothSquaresEveryFrame) {
  const fs::path folder = fresh_folder();
  const DemoRun run = run_demo(folder, disc_arguments(kBlocks), "KV_GFX_LOG=1");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The DOL came off the disc, and the host took over the SDK's calls.
  EXPECT_TRUE(fs::exists(folder / "generated/main.dol"));
  EXPECT_NE(run.out.find("[dvd] disc image: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("demo: started"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tv=0 fb=640x480 xfb=480 vi=640x480"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[gfx] retrace=12 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[run] exception        : none"), std::string::npos) << run.out;
  // The start-up says nothing at error level, at most one line about the
  // sound (there is no sound card here), and nothing about what the
  // installers look for in the game's own code or about the game's font
  // files (the folder has none); and the checkout's textures/, found beside
  // its res/, holds sources, not a pack to scan.
  std::istringstream lines(run.out);
  int audio_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(":error:"), std::string::npos) << line;
    EXPECT_NE(line.rfind("error:", 0), 0u) << line;
    EXPECT_NE(line.rfind("ALSA lib", 0), 0u) << line;
    EXPECT_EQ(line.find(" not found"), std::string::npos) << line;
    EXPECT_NE(line.rfind("[fonts]", 0), 0u) << line;
    EXPECT_NE(line.rfind("[texpack]", 0), 0u) << line;
    if (line.rfind("[audio]", 0) == 0) ++audio_lines;
  }
  EXPECT_LE(audio_lines, 1) << run.out;

  const std::vector<WalkedFrame> frames = walked_frames(run);
  ASSERT_GE(frames.size(), 20u) << run.out;
  uint32_t display_buffer = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const WalkedFrame& f = frames[i];
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.draws.size(), kDraws);
    // The stamp (format 0), the checkered square (format 1, textured), the
    // lit floor (format 2, two texture coordinates), then the coloured one.
    EXPECT_EQ(f.draws[kStamp].format, 0);
    EXPECT_EQ(f.draws[kStamp].translation_x, kStampAtX);
    EXPECT_EQ(f.draws[kStamp].translation_y, kStampAtY);
    EXPECT_EQ(f.draws[kCheckered].primitive, 0x80);
    EXPECT_EQ(f.draws[kCheckered].format, 1);
    EXPECT_EQ(f.draws[kCheckered].vertices, 4);
    EXPECT_EQ(f.draws[kCheckered].translation_x, kCheckeredAt);
    EXPECT_EQ(f.draws[kLitFloor].format, 2);
    EXPECT_EQ(f.draws[kLitFloor].translation_x, kLitFloorAtX);
    EXPECT_EQ(f.draws[kColoured].format, 0);
    EXPECT_EQ(f.draws[kColoured].vertices, 4);
    EXPECT_EQ(f.draws[kColoured].translation_x, kColouredStartX);  // no pad input: it stays put
    EXPECT_EQ(f.draws[kColoured].translation_y, kColouredStartY);
    EXPECT_EQ(f.draws[kBackdrop].format, 0);
    EXPECT_EQ(f.draws[kCube].format, 3);  // positions and normals from their arrays
    EXPECT_EQ(f.draws[kCube].vertices, 24);
    for (size_t t = kFirstFloorTile; t < kFirstFloorTile + kFloorTiles; ++t) {
      EXPECT_EQ(f.draws[t].format, 0) << t;
      EXPECT_EQ(f.draws[t].vertices, 4) << t;
    }
    EXPECT_EQ(f.draws[kLamp].format, 0);
    EXPECT_EQ(f.draws[kLamp].vertices, 4);
    EXPECT_EQ(f.draws[kPip].format, 1);
    EXPECT_EQ(f.draws[kPip].translation_x, float(kPipX));
    EXPECT_EQ(f.draws[kCmpr].format, 1);
    EXPECT_EQ(f.draws[kColourMarker].translation_y, float(kColourMarkerY));
    EXPECT_EQ(f.draws[kDepthMarker].translation_y, float(kDepthMarkerY));
    EXPECT_EQ(f.draws[kPage].format, 1);
    EXPECT_EQ(f.draws[kPage].translation_x, kPageX);
    EXPECT_EQ(f.draws[kPage].translation_y, kPageY);
    EXPECT_EQ(f.display_lists, 1u);
    EXPECT_NE(f.texture_address, 0u);
    // The stamp's texture copy with a clear, the whole screen's without one,
    // then the display copy.
    ASSERT_EQ(f.copies.size(), 3u);
    EXPECT_FALSE(f.copies[0].to_display);
    EXPECT_TRUE(f.copies[0].clear);
    EXPECT_NE(f.copies[0].destination, 0u);
    EXPECT_FALSE(f.copies[1].to_display);
    EXPECT_FALSE(f.copies[1].clear);
    EXPECT_NE(f.copies[1].destination, f.copies[0].destination);
    EXPECT_TRUE(f.copies[2].to_display);
    EXPECT_TRUE(f.copies[2].clear);
    if (i == 0) display_buffer = f.copies[2].destination;
    EXPECT_EQ(f.copies[2].destination, display_buffer);
    EXPECT_EQ(f.draw_done_tokens, 1u);
  }
  EXPECT_NE(display_buffer, 0u);

  // The program's own front end decodes the start-up and the first frame
  // into the FIFO's draws (the display list's lies in guest memory, all
  // zeros here), with the textures and the three copies seen.
  std::vector<uint8_t> ram(24 << 20);
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = static_cast<uint32_t>(ram.size());
  frontend_reset();
  frontend_attach_resolver(&resolver);
  frontend_set_streaming(1);
  gxruntime::vantor_recomp::ConsumingVantorRenderSink sink;
  sink.resolver = &resolver;
  sink.validate = 0;
  ASSERT_TRUE(frontend_run_bytes(run.dump.frames[0].data(), run.dump.frames[0].size(), &sink));
  sink.flush();
  const size_t before = sink.records().size();
  ASSERT_TRUE(frontend_run_bytes(run.dump.frames[1].data(), run.dump.frames[1].size(), &sink));
  sink.flush();
  EXPECT_EQ(sink.failure(), nullptr) << sink.failure();
  ASSERT_EQ(sink.records().size() - before, kDraws);
  EXPECT_EQ(sink.records()[before + kStamp].vertex_size, 16u);
  EXPECT_EQ(sink.records()[before + kCheckered].vertex_size, 20u);
  EXPECT_EQ(sink.records()[before + kCheckered].vertex_count, 4u);
  EXPECT_EQ(sink.records()[before + kLitFloor].vertex_size, 28u);
  EXPECT_EQ(sink.records()[before + kColoured].vertex_size, 16u);
  EXPECT_EQ(sink.records()[before + kCube].vertex_size, 2u);  // two indices
  EXPECT_GE(sink.counters().textures, 1u);
  EXPECT_GE(sink.counters().copy_destinations, 3u);
}

// The stick held one way from the first frame moves the coloured square 12
// pixels a frame (a stick value of 100 over 8) that way until the edge; the
// checkered square stays where it is.
TEST(DemoProgram, TheScriptedStickMovesTheColouredSquare) {
  struct Case {
    const char* script;
    float dx, dy;
  };
  const Case cases[] = {{"0,100000000,0,100,0", 12.0f, 0.0f}, {"0,100000000,0,0,100", 0.0f, -12.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path folder = fresh_folder();
    const DemoRun run =
        run_demo(folder, disc_arguments(kBlocks), std::string("KV_INPUT_SCRIPT='") + c.script + "'");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("[input] script frame="), std::string::npos) << run.out;
    const std::vector<WalkedFrame> frames = walked_frames(run);
    ASSERT_GE(frames.size(), 10u);
    // The start-up's stretch of the dump holds the first frame, which had
    // moved once already: the pad is read at the top of a frame.
    float x = kColouredStartX + c.dx, y = kColouredStartY + c.dy;
    for (size_t i = 0; i < 10; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      ASSERT_TRUE(frames[i].ok) << frames[i].error;
      ASSERT_EQ(frames[i].draws.size(), kDraws);
      x = std::min(x + c.dx, kColouredMaxX);
      y = std::max(y + c.dy, 0.0f);
      EXPECT_EQ(frames[i].draws[kColoured].translation_x, x);
      EXPECT_EQ(frames[i].draws[kColoured].translation_y, y);
      EXPECT_EQ(frames[i].draws[kCheckered].translation_x, kCheckeredAt);
    }
  }
}

// The picture in the window: a presented frame dumped as a PPM, read back.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at (x, y) of the 640 x 480 screen, and its channels' sum.
  const uint8_t* at(float x, float y) const {
    const auto px = uint32_t(x / kScreenWidth * float(width)),
               py = uint32_t(y / kScreenHeight * float(height));
    return &rgb[(size_t(py) * width + px) * 3];
  }
  int sum_at(float x, float y) const {
    const uint8_t* p = at(x, y);
    return int(p[0]) + p[1] + p[2];
  }
};

Picture read_ppm(const fs::path& path) {
  const std::string bytes = read_text(path);
  Picture p;
  unsigned w = 0, h = 0, max = 0;
  int used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %u %u %u%n", &w, &h, &max, &used) != 3 || max != 255) return p;
  const size_t start = size_t(used) + 1;
  if (bytes.size() < start + size_t(w) * h * 3) return p;
  p.width = w;
  p.height = h;
  p.rgb.assign(bytes.begin() + std::ptrdiff_t(start),
               bytes.begin() + std::ptrdiff_t(start + size_t(w) * h * 3));
  return p;
}

// The horizontal centre of the coloured square, as a share of the picture's
// width: the pixels whose channels differ by more than 60 (the clear colour
// is near grey) right of the checkered square, whose blue checks would count
// too, in the rows the square moves along (the 3D view lies above them, the
// small squares below); -1 when there are none.
float coloured_centre(const Picture& p) {
  uint64_t sum = 0, count = 0;
  const auto first = uint32_t((kCheckeredAt + kCheckeredSize) / kScreenWidth * float(p.width)) + 1;
  const auto top = uint32_t(kColouredStartY / kScreenHeight * float(p.height)) + 1;
  const auto bottom = uint32_t((kColouredStartY + 96.0f) / kScreenHeight * float(p.height)) - 1;
  for (uint32_t y = top; y < bottom; ++y) {
    for (uint32_t x = first; x < p.width; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      const int spread = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
      if (spread > 60) sum += x, ++count;
    }
  }
  return count == 0 ? -1.0f : float(sum) / float(count) / float(p.width);
}

// The checkered square's checks in the picture: inside the square (a margin
// off its edges for the filtering of a scaled picture) both the texture's
// white and its blue cover a good share, and the middle row and column
// change between them at every check, eight checks a side.
void expect_checks(const Picture& p) {
  const float sx = float(p.width) / kScreenWidth, sy = float(p.height) / kScreenHeight;
  const auto x0 = uint32_t(kCheckeredAt * sx) + 2, x1 = uint32_t((kCheckeredAt + kCheckeredSize) * sx) - 2;
  const auto y0 = uint32_t(kCheckeredAt * sy) + 2, y1 = uint32_t((kCheckeredAt + kCheckeredSize) * sy) - 2;
  ASSERT_LT(x0, x1);
  ASSERT_LT(y0, y1);
  // 1 white, 2 blue, 0 anything else.
  const auto check = [&](uint32_t x, uint32_t y) {
    const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
    if (c[0] > 200 && c[1] > 200 && c[2] > 200) return 1;
    if (c[0] < 60 && c[1] < 60 && c[2] > 200) return 2;
    return 0;
  };
  size_t counts[3] = {0, 0, 0};
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) ++counts[check(x, y)];
  }
  const size_t area = size_t(x1 - x0) * (y1 - y0);
  EXPECT_GT(counts[1] * 3, area) << "white";
  EXPECT_GT(counts[2] * 3, area) << "blue";
  const auto changes = [&](bool along_row) {
    int last = 0, count = 0;
    const uint32_t end = along_row ? x1 : y1;
    for (uint32_t i = along_row ? x0 : y0; i < end; ++i) {
      const int c = along_row ? check(i, (y0 + y1) / 2) : check((x0 + x1) / 2, i);
      if (c == 0) continue;
      if (last != 0 && c != last) ++count;
      last = c;
    }
    return count;
  };
  EXPECT_EQ(changes(true), 7);
  EXPECT_EQ(changes(false), 7);
}

// The stamp's square in the picture (a margin off its edges for the
// filtering of a scaled picture) holds the clear colour: the texture copy's
// clear wiped the stamp.
void expect_stamp_wiped(const Picture& p) {
  const float sx = float(p.width) / kScreenWidth, sy = float(p.height) / kScreenHeight;
  const auto x0 = uint32_t(kStampAtX * sx) + 2, x1 = uint32_t((kStampAtX + kStampSize) * sx) - 2;
  const auto y0 = uint32_t(kStampAtY * sy) + 2, y1 = uint32_t((kStampAtY + kStampSize) * sy) - 2;
  ASSERT_LT(x0, x1);
  ASSERT_LT(y0, y1);
  size_t other = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      if (c[0] != 0x20 || c[1] != 0x30 || c[2] != 0x40) ++other;
    }
  }
  EXPECT_EQ(other, 0u) << "pixels of the stamp left";
}

// Compares a dumped picture with the reference of the given name (by
// default the dump's own) beside this file: the same size, and at least
// 99.5% of the channels within 8 of it.
void expect_reference_picture(const fs::path& dumped, const Picture& picture, const std::string& name = "") {
  const fs::path reference =
      fs::path(KV_DEMO_REFERENCE_DIR) / (name.empty() ? dumped.filename().string() : name);
  if (std::getenv("KV_UPDATE_REFERENCE") != nullptr) {
    fs::create_directories(reference.parent_path());
    fs::copy_file(dumped, reference, fs::copy_options::overwrite_existing);
  }
  const Picture expected = read_ppm(reference);
  ASSERT_EQ(expected.width, picture.width) << reference;
  ASSERT_EQ(expected.height, picture.height) << reference;
  size_t off = 0;
  for (size_t at = 0; at < picture.rgb.size(); ++at) {
    if (std::abs(int(picture.rgb[at]) - int(expected.rgb[at])) > 8) ++off;
  }
  EXPECT_LE(off * 200, picture.rgb.size()) << off << " channels differ from " << reference;
}

// Through the whole renderer on the software GPU: the frame shown holds the
// clear colour, the checkered square with its checks, no stamp (the texture
// copy's clear wiped it) and the coloured square in the middle, and a stick
// held right moves the square right in the picture.
TEST(DemoProgram, TheWindowShowsTheSquareThePadMoves) {
  float centre[2] = {-1.0f, -1.0f};
  const char* scripts[2] = {"", "KV_INPUT_SCRIPT='0,100000000,0,100,0'"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                                 std::string("VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 "
                                             "VANTOR_FRAME_DUMP_COUNT=1 ") +
                                     scripts[i]);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("[gx-core] shutdown: submitted="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("rejected=0 failed=0"), std::string::npos) << run.out;
    const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(picture.width, 0u) << run.out;
    // The clear colour fills most of the picture.
    size_t clear = 0;
    for (size_t at = 0; at + 2 < picture.rgb.size(); at += 3) {
      if (picture.rgb[at] == 0x20 && picture.rgb[at + 1] == 0x30 && picture.rgb[at + 2] == 0x40) ++clear;
    }
    EXPECT_GT(clear * 2, picture.rgb.size() / 3);
    expect_checks(picture);
    expect_stamp_wiped(picture);
    // Without input every frame shows the same picture: the one committed
    // beside this test, within a small difference per channel.
    // KV_UPDATE_REFERENCE=1 writes it anew.
    if (i == 0) expect_reference_picture(folder / "dump" / "frame-00020.ppm", picture);
    centre[i] = coloured_centre(picture);
    ASSERT_GT(centre[i], 0.0f);
  }
  // The square starts at the middle of the screen (x 272..368 of 640).
  EXPECT_NEAR(centre[0], 0.5f, 0.05f);
  EXPECT_GT(centre[1], centre[0] + 0.1f);
}

// The co-op installer on the demo, which is not the game: with KV_DEBUG_LOG
// one line says so and nothing is placed; without it the start-up says
// nothing of co-op. The co-op setting on (settings.ini's mod_coop) changes
// nothing the demo draws.
TEST(DemoProgram, TheCoopInstallerFindsNoGameInTheDemoAndCoopOnDrawsTheSameFrame) {
  struct Case {
    const char* environment;
    const char* settings;
    size_t coop_lines;
  } cases[] = {{"KV_DEBUG_LOG=1 ", "mod_coop = 1\n", 1},
               {"", "", 0},
               // Player 2 on the third character: no character file is loaded
               // for them, since the installer found nothing.
               {"", "mod_coop = 1\nmod_p2_character = 3\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << c.settings;
    const DemoRun run =
        run_demo(folder, disc_arguments(kBlocks),
                 std::string(c.environment) +
                     "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::istringstream lines(run.out);
    std::vector<std::string> coop;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("[coop]", 0) == 0) coop.push_back(line);
    }
    ASSERT_EQ(coop.size(), c.coop_lines) << run.out;
    if (c.coop_lines != 0) EXPECT_EQ(coop[0], "[coop] not on this disc: no player 2");
    EXPECT_EQ(run.out.find("character file"), std::string::npos) << run.out;
    const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(picture.width, 0u) << run.out;
    expect_reference_picture(folder / "dump" / "frame-00020.ppm", picture);
  }
}

// With the display forced to count as HDR (VANTOR_HDR_FORCE; a virtual X
// server never is) and hdr = 1 in settings.ini, the renderer composes into
// an RGBA16Float target: every picture goes through the HDR present, whose
// pipelines are made for that format, and the frame dump reads the target
// (scaled by 1.75, the paper white's 140 nits, so that SDR white shows
// white). The picture matches its own reference, and shows the same scene.
TEST(DemoProgram, WithHdrShownThePicturesGoThroughTheHdrPresent) {
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  std::ofstream(folder / "settings.ini") << "hdr = 1\n";
  const DemoRun run =
      run_demo(folder, disc_arguments(kBlocks),
               "KV_SETTINGS=settings.ini KV_VANTOR_LOG=1 VANTOR_HDR_FORCE=1 VANTOR_FRAME_DUMP=dump "
               "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1 VANTOR_FRAME_DUMP_HDR_SCALE=1.75");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Present format RGBA16Float (HDR on"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("HDR present pipelines made for RGBA16Float"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("could not make"), std::string::npos) << run.out;
  fs::rename(folder / "dump" / "frame-00020.ppm", folder / "frame-00020-hdr.ppm");
  const Picture picture = read_ppm(folder / "frame-00020-hdr.ppm");
  ASSERT_GT(picture.width, 0u) << run.out;
  expect_checks(picture);
  expect_reference_picture(folder / "frame-00020-hdr.ppm", picture);
  // With glow off the glow chain still runs while HDR is shown: the lamp,
  // the scene's brightest part, reaches the HDR present as a highlight and
  // is lifted above its SDR picture.
  const Picture sdr = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "frame-00020.ppm");
  ASSERT_EQ(sdr.width, picture.width);
  EXPECT_GT(int(picture.at(kLampX, kLampY)[1]), int(sdr.at(kLampX, kLampY)[1]) + 40);
}

// The lamp's additive draw with glow = 2 in settings.ini (its variable not
// pinning it) and WebGPU's validation on: the glow pass redraws it into the
// glow buffer and the chain composes its glow onto the display copy, with
// the glow of the scene's bright part (the white checks): the dumped frame
// glows round both where the effects-off frame does not and matches its own
// reference, and the log has no WebGPU error. At scene weight 0 only the
// lamp, through the glow buffer, glows; with glow = 0 the frame is the
// effects-off reference.
TEST(DemoProgram, WithGlowOnTheLampGlowsInTheFrame) {
  std::string effects = kEffectsOff;
  effects.erase(effects.find("VANTOR_GLOW=0 "), std::string("VANTOR_GLOW=0 ").size());
  struct Case {
    const char* settings;
    const char* environment;
    const char* reference;  // empty: none
    bool lamp_glows, checks_glow;
  } cases[] = {{"glow = 2\n", "", "frame-00020-glow.ppm", true, true},
               {"glow = 2\n", "VANTOR_GLOW_SCENE=0 ", "", true, false},
               {"glow = 0\n", "", "frame-00020.ppm", false, false}};
  const Picture plain = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "frame-00020.ppm");
  // Round the lamp a little out of it, and above the checkered square's top
  // left white check.
  const float round_lamp[4][2] = {
      {kLampX, kLampY - 18}, {kLampX, kLampY + 18}, {kLampX - 18, kLampY}, {kLampX + 18, kLampY}};
  const float beside_check[2] = {kCheckeredAt + 12, kCheckeredAt - 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + c.environment);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << c.settings;
    const DemoRun run =
        run_demo(folder, disc_arguments(kBlocks),
                 std::string(c.environment) +
                     "KV_SETTINGS=settings.ini VANTOR_WEBGPU_VALIDATION=1 VANTOR_FRAME_DUMP=dump "
                     "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1",
                 effects);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("WebGPU error"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("could not make"), std::string::npos) << run.out;
    const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(picture.width, 0u) << run.out;
    ASSERT_EQ(picture.width, plain.width);
    const auto expect_glow = [&](bool glows, float x, float y) {
      const int glow = picture.sum_at(x, y), none = plain.sum_at(x, y);
      if (glows) {
        EXPECT_GT(glow, none + 15) << x << "," << y;
      } else {
        EXPECT_NEAR(glow, none, 8) << x << "," << y;
      }
    };
    for (const auto& at : round_lamp) expect_glow(c.lamp_glows, at[0], at[1]);
    expect_glow(c.checks_glow, beside_check[0], beside_check[1]);
    if (*c.reference == '\0') continue;
    fs::rename(folder / "dump" / "frame-00020.ppm", folder / c.reference);
    expect_reference_picture(folder / c.reference, picture);
  }
}

// A rectangle of the screen (640 x 480 units).
struct ScreenRect {
  float x, y, width, height;
};

// Every pixel of `picture` outside `skipped` (with a margin of two pixels)
// is one of `other`'s within two pixels of the same place, within 8 a
// channel: the two show the same scene, their edges perhaps two pixels
// apart.
size_t pixels_apart_outside(const Picture& picture, const Picture& other,
                            std::span<const ScreenRect> skipped) {
  const auto skip = [&](uint32_t x, uint32_t y) {
    for (const ScreenRect& r : skipped) {
      const float sx = float(x) * kScreenWidth / float(picture.width);
      const float sy = float(y) * kScreenHeight / float(picture.height);
      const float mx = 2 * kScreenWidth / float(picture.width),
                  my = 2 * kScreenHeight / float(picture.height);
      if (sx >= r.x - mx && sx <= r.x + r.width + mx && sy >= r.y - my && sy <= r.y + r.height + my)
        return true;
    }
    return false;
  };
  size_t apart = 0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (skip(x, y)) continue;
      const uint8_t* c = &picture.rgb[(size_t(y) * picture.width + x) * 3];
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; ++dy) {
        for (int dx = -2; dx <= 2 && !near; ++dx) {
          const int64_t ox = int64_t(x) + dx, oy = int64_t(y) + dy;
          if (ox < 0 || oy < 0 || ox >= other.width || oy >= other.height) continue;
          const uint8_t* o = &other.rgb[(size_t(oy) * other.width + size_t(ox)) * 3];
          near = std::abs(c[0] - o[0]) <= 8 && std::abs(c[1] - o[1]) <= 8 && std::abs(c[2] - o[2]) <= 8;
        }
      }
      if (!near) ++apart;
    }
  }
  return apart;
}

// Pixels of `picture` outside `view` (two pixels round it) that differ
// from `off` by more than 8 in a channel, and of those the ones more than
// two pixels from a step of 13 (0.05) between neighbours of `off`.
std::pair<size_t, size_t> changed_outside(const Picture& picture, const Picture& off,
                                          const ScreenRect& view) {
  const auto rgb = [&](const Picture& p, int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, p.width - 1);
    y = std::clamp<int64_t>(y, 0, p.height - 1);
    return &p.rgb[(size_t(y) * p.width + size_t(x)) * 3];
  };
  const auto step = [&](int64_t x, int64_t y) {
    const uint8_t* c = rgb(off, x, y);
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
      const uint8_t* n = rgb(off, x + dx, y + dy);
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(c[k]) - int(n[k])) >= 13) return true;
    }
    return false;
  };
  const float sx = float(picture.width) / kScreenWidth, sy = float(picture.height) / kScreenHeight;
  size_t changed = 0, off_edges = 0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (float(x) >= view.x * sx - 2 && float(x) <= (view.x + view.width) * sx + 2 &&
          float(y) >= view.y * sy - 2 && float(y) <= (view.y + view.height) * sy + 2)
        continue;
      const uint8_t* a = rgb(picture, x, y);
      const uint8_t* b = rgb(off, x, y);
      if (std::abs(a[0] - b[0]) <= 8 && std::abs(a[1] - b[1]) <= 8 && std::abs(a[2] - b[2]) <= 8) continue;
      ++changed;
      bool edge = false;
      for (int dy = -3; dy <= 2 && !edge; ++dy)
        for (int dx = -3; dx <= 2 && !edge; ++dx) edge = step(int64_t(x) + dx, int64_t(y) + dy);
      if (!edge) ++off_edges;
    }
  }
  return {changed, off_edges};
}

// With ssao = 1 or smaa = 1 in settings.ini (their variables unset, so the
// settings are not pinned off) the frame differs from the effects-off
// reference inside the 3D view, where the occlusion darkens the floor at
// the cube's foot or SMAA softens the cube's edges, and matches its own
// reference picture. Outside the view the occlusion changes nothing (the
// squares there are drawn at the far plane); SMAA works on the whole scene
// pass, so it also rounds the corners of the squares drawn into it before
// the 3D view, and changes nothing off their edges.
TEST(DemoProgram, SsaoAndSmaaFromTheSettingsChangeThe3dView) {
  const struct {
    const char* setting;
    const char* variable;
    const char* reference;
    bool edges_outside;
  } cases[] = {{"ssao = 1", "VANTOR_SSAO", "frame-00020-ssao.ppm", false},
               {"smaa = 1", "VANTOR_SMAA", "frame-00020-smaa.ppm", true}};
  const Picture off = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "frame-00020.ppm");
  const ScreenRect view{float(kViewX), float(kViewY), float(kViewWidth), float(kViewHeight)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << c.setting << "\n";
    // The run's other effects stay pinned off; a second env drops this one.
    const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                                 std::string("KV_SETTINGS=settings.ini VANTOR_FRAME_DUMP=dump "
                                             "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1 env -u ") +
                                     c.variable);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("could not make"), std::string::npos) << run.out;
    fs::rename(folder / "dump" / "frame-00020.ppm", folder / c.reference);
    const Picture picture = read_ppm(folder / c.reference);
    ASSERT_EQ(picture.width, off.width) << run.out;
    ASSERT_EQ(picture.height, off.height);
    const auto [outside, off_edges] = changed_outside(picture, off, view);
    if (c.edges_outside) {
      EXPECT_EQ(off_edges, 0u) << outside << " changed outside the 3D view";
    } else {
      EXPECT_EQ(outside, 0u);
    }
    // Inside the view: many pixels changed (the occlusion a few steps
    // darker over the floor about the cube's foot), none lighter from the
    // occlusion.
    size_t changed = 0, lighter = 0;
    const float sx = float(picture.width) / kScreenWidth, sy = float(picture.height) / kScreenHeight;
    for (uint32_t y = uint32_t(view.y * sy) + 3; y + 3 < uint32_t((view.y + view.height) * sy); ++y) {
      for (uint32_t x = uint32_t(view.x * sx) + 3; x + 3 < uint32_t((view.x + view.width) * sx); ++x) {
        const size_t i = (size_t(y) * picture.width + x) * 3;
        bool moved = false;
        for (size_t k = 0; k < 3; ++k) {
          moved = moved || std::abs(picture.rgb[i + k] - off.rgb[i + k]) >= 2;
          lighter += picture.rgb[i + k] > off.rgb[i + k] + 1 ? 1 : 0;
        }
        changed += moved ? 1 : 0;
      }
    }
    EXPECT_GT(changed, 50u) << "the 3D view is as without the effect";
    if (!c.edges_outside) {
      EXPECT_EQ(lighter, 0u);
    }
    expect_reference_picture(folder / c.reference, picture);
  }
}

// With the GX layer as renderer (DOL_GX_CORE=0) the demo's GX bytes go
// through the layer's command processor and draw path at every frame end:
// the window shows the frame the default renderer shows (the checks, no
// stamp: the copy's clear wiped it, the coloured square), its edges at most
// two pixels apart (the layer places the viewport two EFB pixels from where
// the default renderer does, and the two round the edges apart), and the
// reference picture of its own. The front end, decoding the same stream
// beside the layer, finds every frame drawn with its draws and vertex bytes.
TEST(DemoProgram, OnTheGxLayerPathTheWindowShowsTheSameFrame) {
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  const DemoRun run =
      run_demo(folder, disc_arguments(kBlocks),
               "DOL_GX_CORE=0 KV_VANTOR_LOG=1 VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 "
               "VANTOR_FRAME_DUMP_COUNT=1 KV_GFX_LOG=1 DOL_VANTOR_RECOMP_FRONTEND_SHADOW=1");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (const char* level : {"warning", "error"})
    EXPECT_EQ(run.out.find(std::string("[vantor:") + level + ":vantor::gx"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[run] exception        : none"), std::string::npos) << run.out;
  const size_t tenth = run.out.find("[gfx] shadow-diff frame=10 ");
  ASSERT_NE(tenth, std::string::npos) << run.out;
  const std::string diff = run.out.substr(tenth, run.out.find('\n', tenth) - tenth);
  EXPECT_NE(diff.find(" match=1 "), std::string::npos) << diff;
  EXPECT_EQ(run.out.find("match=0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[gfx] parsed-state tev="), std::string::npos) << run.out;
  const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
  ASSERT_GT(picture.width, 0u) << run.out;
  expect_checks(picture);
  expect_stamp_wiped(picture);
  EXPECT_NEAR(coloured_centre(picture), 0.5f, 0.05f);
  expect_reference_picture(folder / "dump" / "frame-00020.ppm", picture, "frame-00020-gx-layer.ppm");
  const Picture gxcore = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "frame-00020.ppm");
  ASSERT_EQ(gxcore.width, picture.width);
  ASSERT_EQ(gxcore.height, picture.height);
  // Where the two renderers differ by design: the default one smooths light
  // maps (the floor), and the quarter-size copy of the screen holds it too;
  // the page, minified four times, they filter a pixel apart at the edges of
  // its print. Both fog the view's orthographic backdrop alike.
  const ScreenRect differing[] = {{kLitFloorAtX, kLitFloorAtY, kLitFloorSide, kLitFloorSide},
                                  {float(kPipX), float(kPipY), float(kPipWidth), float(kPipHeight)},
                                  {kPageX, kPageY, kPageWidth, kPageHeight}};
  EXPECT_EQ(pixels_apart_outside(picture, gxcore, differing), 0u);
}

// With the host's GX path (KV_GX_HLE=1) the SDK's GXSetArray, GXBegin and
// GXCallDisplayList are taken over and its texture and palette loads
// watched: the demo's arrays, texture and palette objects and display list
// reach the renderer as host pointers (the GX layer takes them as its host
// extension commands), its GXBegin and GXCallDisplayList first flush the
// state its GX library keeps dirty, as the game's do. Either renderer draws
// every frame as the guest's own GX path does: no GX command refused, and
// the picture its reference.
TEST(DemoProgram, ThroughTheHostGxPathEachRendererDrawsTheGuestPathsFrame) {
  struct Case {
    const char* environment;
    const char* reference;
  } cases[] = {{"", "frame-00020.ppm"}, {"DOL_GX_CORE=0 ", "frame-00020-gx-layer.ppm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    const DemoRun run =
        run_demo(folder, disc_arguments(kBlocks),
                 std::string("KV_GX_HLE=1 KV_GFX_LOG=1 ") + c.environment +
                     "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("vantor::gx"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("rejected=0 failed=0"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[gx] GXCallDisplayList unresolved"), std::string::npos) << run.out;
    // The host path's own lines: the draws it began, the arrays and the
    // texture objects it handed over.
    EXPECT_NE(run.out.find("[gfx] begin #12 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[gfx] array attr=9 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[gfx] array attr=10 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[gfx] tex slot=1 "), std::string::npos) << run.out;
    const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(picture.width, 0u) << run.out;
    expect_checks(picture);
    expect_stamp_wiped(picture);
    expect_reference_picture(folder / "dump" / "frame-00020.ppm", picture, c.reference);
  }
}

// Whether every pixel of `p` inside `r` (less a margin of three pixels) is
// within 8 a channel of the first: the rectangle shows one colour.
bool one_colour_inside(const Picture& p, const ScreenRect& r) {
  const float sx = float(p.width) / kScreenWidth, sy = float(p.height) / kScreenHeight;
  const auto x0 = uint32_t(r.x * sx) + 3, x1 = uint32_t((r.x + r.width) * sx) - 3;
  const auto y0 = uint32_t(r.y * sy) + 3, y1 = uint32_t((r.y + r.height) * sy) - 3;
  const uint8_t* first = &p.rgb[(size_t(y0) * p.width + x0) * 3];
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(c[k]) - int(first[k])) > 8) return false;
    }
  }
  return true;
}

// The force-untextured diagnostic on the host's GX path: before each draw
// the GX layer is put into the untextured state (no texture, colour 0
// passed on, no culling, no depth test or write, no blending). The squares
// the demo textures (the checkered one, the lit floor, the CMPR and the
// paletted one, the picture-in-picture) come out one colour each; the rest
// is the guest path's picture, but for what the depth test and write made
// of it (the 3D view, whose cube's faces and floor now overlap in their
// order, and the depth peek's marker, which finds no depth written).
TEST(DemoProgram, TheUntexturedDiagnosticDrawsTheTexturedSquaresUntextured) {
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                               "KV_GX_HLE=1 DOL_GX_CORE=0 KV_GFX_FORCE_UNTEXTURED=1 VANTOR_FRAME_DUMP=dump "
                               "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("vantor::gx"), std::string::npos) << run.out;
  const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
  ASSERT_GT(picture.width, 0u) << run.out;
  const Picture reference = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "frame-00020-gx-layer.ppm");
  ASSERT_EQ(reference.width, picture.width);
  ASSERT_EQ(reference.height, picture.height);
  const ScreenRect textured[] = {
      {kCheckeredAt, kCheckeredAt, kCheckeredSize, kCheckeredSize},
      {kLitFloorAtX, kLitFloorAtY, kLitFloorSide, kLitFloorSide},
      {kCmprX, kSmallY, kSmallSize, kSmallSize},
      {kPalettedX, kSmallY, kSmallSize, kSmallSize},
      {float(kPipX), float(kPipY), float(kPipWidth), float(kPipHeight)},
      {kPageX, kPageY, kPageWidth, kPageHeight},
  };
  for (const ScreenRect& r : textured) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y);
    EXPECT_FALSE(one_colour_inside(reference, r)) << "textured in the reference";
    EXPECT_TRUE(one_colour_inside(picture, r)) << "untextured here";
  }
  const ScreenRect differing[] = {
      textured[0],
      textured[1],
      textured[2],
      textured[3],
      textured[4],
      textured[5],
      {float(kCutX), float(kCutY), float(kCutWidth), float(kCutHeight)},
      {float(kPeekX), float(kDepthMarkerY), float(kPeekSize), float(kPeekSize)},
  };
  EXPECT_EQ(pixels_apart_outside(picture, reference, differing), 0u);
}

// The overlays over the running demo, as a user turns them on and meets
// them: the frame counter from settings.ini ("fps_counter"), in the corner
// of the picture and in the window title, and the notice of a quick save
// to slot 3, made with a tap of F3 sent to the window with xdotool once the
// demo runs (the key is the game's from then on; every press counts, however
// short). The run ends on a termination request once the save's line is in
// the log, ten more frames are dumped (the notice over them) and the title
// carries the rate, each waited for as long as a loaded machine takes.
// Every frame is dumped: on a busy machine under the sanitizers a few frames
// can take as long as the notice shows.
TEST(DemoProgram, TheOverlaysShowOverTheRunningDemo) {
  if (std::string(KV_XDOTOOL_PATH).empty()) GTEST_SKIP() << "no xdotool";
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  fs::create_directories(folder / "saves");
  std::ofstream(folder / "settings.ini") << "fps_counter=1\n";
  const std::string xdotool = "'" KV_XDOTOOL_PATH "'";
  std::ofstream(folder / "run.sh")
      << "env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 KV_DETAIL_LOG=1 "
      << kEffectsOff << "VANTOR_SYNC_PIPELINES=1 "
      << "VANTOR_FRAME_DUMP=dump '" KV_DEMO_PROGRAM_PATH "' --no-launcher --no-card --iso '" KV_DEMO_DISC_PATH
         "' > out.txt 2>&1 &\n"
      << "pid=$!\n"
      // The window is made hidden and shown once the GPU works; keys reach
      // it once it is shown.
      << "window=$(" << xdotool << " search --sync --onlyvisible --name '^Kaelvane' | head -n 1)\n"
      << "for i in $(seq 1 1200); do grep -qF 'demo: started' out.txt && break; sleep 0.1; done\n"
      << xdotool << " windowfocus --sync $window key F3\n"
      << "for i in $(seq 1 1200); do grep -qF '[quick] saved' out.txt && break; sleep 0.1; done\n"
      << "saved=$(ls dump | wc -l)\n"
      << "for i in $(seq 1 1200); do [ $(ls dump | wc -l) -ge $((saved + 10)) ] && break; sleep 0.1; done\n"
      // SDL renames the window through its UTF-8 name, which xdotool
      // searches; the rate is in it from the game's first second on.
      << "for i in $(seq 1 1200); do\n"
      << "  titled=$(" << xdotool << " search --name '^Kaelvane .+ [0-9]+ fps$' | head -n 1)\n"
      << "  [ -n \"$titled\" ] && break; sleep 0.1\n"
      << "done\n"
      << "echo \"titled: $titled of $window\"\n"
      << "kill -TERM $pid\n"
      << "wait $pid\n"
      << "echo \"exit: $?\"\n";
  const std::string out = run_script(folder);
  const std::string log = read_text(folder / "out.txt");
  ASSERT_NE(out.find("exit: 0"), std::string::npos) << out << log;
  const size_t titled = out.find("titled: ");
  ASSERT_NE(titled, std::string::npos) << out;
  const std::string line = out.substr(titled + 8, out.find('\n', titled) - titled - 8);
  const size_t of = line.find(" of ");
  ASSERT_NE(of, std::string::npos) << out;
  EXPECT_EQ(line.substr(0, of), line.substr(of + 4)) << "the window's title shows no frame rate: " << out;
  EXPECT_NE(log.find("[fps] "), std::string::npos) << log;
  ASSERT_NE(log.find("[quick] saved saves/slot3.state"), std::string::npos) << log;

  // The pictures are a quarter of the window's size (which takes the 16:9
  // of the settings as the run goes on). A box of the overlays is black at
  // 60% over the clear colour (0x20, 0x30, 0x40); a little of its light text
  // is left where the dump samples the picture.
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(folder / "dump")) dumps.push_back(entry.path());
  std::sort(dumps.begin(), dumps.end());
  ASSERT_FALSE(dumps.empty());
  const auto boxed = [](const Picture& p, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t box = 0, text = 0;
    for (uint32_t y = y0; y < y1 && y < p.height; ++y) {
      for (uint32_t x = x0; x < x1 && x < p.width; ++x) {
        const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
        if (c[0] < 0x18 && c[1] < 0x20 && c[2] < 0x2A) ++box;
        if (c[0] > 0x40 && c[1] > 0x40 && c[2] > 0x40) ++text;
      }
    }
    return box > 30 && text > 0;
  };
  constexpr uint32_t kCounterCorner[2] = {24, 10};  // the counter's box, its digits varying
  // The picture compared is the first with the notice once the window took
  // the 16:9 (the save can come before the game settled its aspect).
  const Picture reference = read_ppm(fs::path(KV_DEMO_REFERENCE_DIR) / "overlays.ppm");
  bool counter_seen = false;
  fs::path notice, notice_in_shape;
  for (const fs::path& dump : dumps) {
    const Picture p = read_ppm(dump);
    if (p.width == 0) continue;
    counter_seen |= boxed(p, 0, kCounterCorner[0], 0, kCounterCorner[1]);
    if (!boxed(p, p.width - 70, p.width, 0, 10)) continue;
    if (notice.empty()) notice = dump;
    if (notice_in_shape.empty() && p.width == reference.width) notice_in_shape = dump;
  }
  if (!notice_in_shape.empty()) notice = notice_in_shape;
  EXPECT_TRUE(counter_seen) << "no frame counter in the corner";
  ASSERT_FALSE(notice.empty()) << "no notice of the quick save";
  // The first picture with the notice (at full opacity) over the demo's
  // squares, its counter's corner and the EFB peek's markers (they show what
  // the read-back brought, which takes a few frames) taken from the
  // reference.
  Picture shown = read_ppm(notice);
  if (reference.width == shown.width && reference.height == shown.height) {
    const auto take = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
      for (uint32_t y = y0; y < y1 && y < shown.height; ++y)
        for (uint32_t x = x0; x < x1 && x < shown.width; ++x)
          for (int c = 0; c < 3; ++c) {
            const size_t at = (size_t(y) * shown.width + x) * 3 + size_t(c);
            shown.rgb[at] = reference.rgb[at];
          }
    };
    take(0, kCounterCorner[0], 0, kCounterCorner[1]);
    const float sx = float(shown.width) / kScreenWidth, sy = float(shown.height) / kScreenHeight;
    take(uint32_t(float(kPeekX) * sx) - 1, uint32_t(float(kPeekX + kPeekSize) * sx) + 1,
         uint32_t(float(kColourMarkerY) * sy) - 1, uint32_t(float(kDepthMarkerY + kPeekSize) * sy) + 1);
  }
  std::ofstream(folder / "overlays.ppm", std::ios::binary) << "P6\n"
                                                           << shown.width << " " << shown.height << "\n255\n"
                                                           << std::string(shown.rgb.begin(), shown.rgb.end());
  expect_reference_picture(folder / "overlays.ppm", shown);
}

// A quick state saved mid-run and loaded into a fresh process: the first
// whole frame after the load is byte for byte the frame the saving run drew
// at that point, but for the EFB peek's two markers, which show what the
// process read back from its own frames (a new one has read nothing yet).
// The stick moves the square one pixel a frame, so every frame differs from
// its neighbours and the position names the frame.
TEST(DemoProgram, AQuickLoadDrawsTheSameNextFrame) {
  const fs::path folder = fresh_folder();
  const std::string script = "KV_INPUT_SCRIPT='0,100000000,0,8,0' ";
  const DemoRun saved =
      run_demo(folder, disc_arguments(kQuickSaveBlock + kBlocks),
               script + "KV_QUICKSTATE=q.state KV_QUICKSAVE_AT_BLOCK=" + std::to_string(kQuickSaveBlock));
  ASSERT_EQ(saved.exit_code, 0) << saved.out;
  ASSERT_TRUE(fs::exists(folder / "q.state")) << saved.out;
  fs::rename(folder / "fifo.txt", folder / "fifo-saved.txt");

  const DemoRun loaded = run_demo(folder, disc_arguments(kBlocks / 2), script + "KV_QUICKLOAD=q.state");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
  ASSERT_GE(loaded.dump.frames.size(), 3u) << loaded.out;
  const WalkedFrame next = walk_demo_frame(loaded.dump.frames[1]);
  ASSERT_TRUE(next.ok) << next.error;
  ASSERT_EQ(next.draws.size(), kDraws);
  EXPECT_GT(next.draws[kColoured].translation_x,
            kColouredStartX + 10.0f);  // the state's, not a fresh start's

  const std::vector<WalkedFrame> frames = walked_frames(saved);
  size_t match = 0;
  for (size_t i = 0; i < frames.size() && match == 0; ++i) {
    if (frames[i].ok && frames[i].draws.size() == kDraws &&
        frames[i].draws[kColoured].translation_x == next.draws[kColoured].translation_x)
      match = i + 1;
  }
  ASSERT_NE(match, 0u) << "the saving run never drew the square at x=" << next.draws[kColoured].translation_x;
  const auto without_markers = [](std::vector<uint8_t> bytes, const WalkedFrame& walked) {
    for (size_t d : {kColourMarker, kDepthMarker})
      std::fill_n(bytes.begin() + std::ptrdiff_t(walked.draws[d].at), walked.draws[d].bytes, uint8_t{0});
    return bytes;
  };
  EXPECT_TRUE(without_markers(saved.dump.frames[match], frames[match - 1]) ==
              without_markers(loaded.dump.frames[1], next))
      << "frame " << match << " differs";
}

// ---- The scene at any render size, the EFB peeks, a malformed run ----

// The pixel of a dumped picture (of any size) at EFB coordinates (x, y).
const uint8_t* at_efb(const Picture& p, uint32_t x, uint32_t y) {
  const auto px = uint32_t(uint64_t(x) * p.width / 640), py = uint32_t(uint64_t(y) * p.height / 480);
  return &p.rgb[(size_t(py) * p.width + px) * 3];
}

bool close_to(const uint8_t* c, const uint8_t want[3], int tolerance) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(int(c[k]) - int(want[k])) > tolerance) return false;
  }
  return true;
}

std::string rgb_text(const uint8_t* c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c[0], c[1], c[2]);
  return text;
}

// What every render size shows the same way, in EFB coordinates: the 3D
// view is cut by its scissor (the viewport around it shows the clear
// colour; inside, the fogged backdrop), and the picture-in-picture holds the
// whole screen a quarter of its size: the 3D view in its top right, the
// checks in its top left.
void expect_scene(const Picture& p) {
  const auto clear = [&](uint32_t x, uint32_t y) { return close_to(at_efb(p, x, y), kClear, 8); };
  const uint32_t mid_y = kCutY + kCutHeight / 2, mid_x = kCutX + kCutWidth / 2;
  struct Probe {
    uint32_t x, y;
    bool clear;
  };
  const Probe probes[] = {
      {kCutX + 3, mid_y, false},
      {kCutX - 4, mid_y, true},  // inside the viewport, outside the scissor
      {kViewX + 2, kViewY + 2, true},
      {kCutX + kCutWidth - 4, kCutY + 10, false},
      {kCutX + kCutWidth + 3, kCutY + 10, true},
      {mid_x, kCutY + 3, false},
      {mid_x, kCutY - 4, true},
      {mid_x + 60, kCutY + kCutHeight - 4, false},
      {mid_x + 60, kCutY + kCutHeight + 3, true},
      {kViewX + kViewWidth - 2, kViewY + kViewHeight - 2, true},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(clear(probe.x, probe.y), probe.clear)
        << "at " << probe.x << "," << probe.y << ": " << rgb_text(at_efb(p, probe.x, probe.y));
  }
  // The fog in the picture-in-picture: grey-blue, neither the clear colour
  // nor a check (as a copy of only the top left quarter would show there).
  const uint8_t* fog = at_efb(p, kPipX + (kCutX + 8) / 4, kPipY + (kCutY + 8) / 4);
  EXPECT_TRUE(fog[0] > 0x60 && fog[0] < 0xB0 && fog[2] > 0x80 && fog[2] < 0xC8) << rgb_text(fog);
  const uint8_t* check = at_efb(p, kPipX + 72 / 4, kPipY + 72 / 4);
  EXPECT_TRUE((check[0] > 200 && check[1] > 200 && check[2] > 200) || (check[0] < 80 && check[2] > 180))
      << rgb_text(check);
}

// The demo at two render sizes, with the window at 4:3 (settings.ini
// "aspect=1"): at 1280 x 960, the window's own size, the render target is
// twice the EFB; resized to 640 x 480 (xdotool, as a user drags the window)
// it is the EFB's own size. Each picture matches its reference, and both
// cut the same region and copy the whole screen.
TEST(DemoProgram, TheSceneIsTheSameAtRenderScalesOneAndTwo) {
  if (std::string(KV_XDOTOOL_PATH).empty()) GTEST_SKIP() << "no xdotool";
  // Scale 2.
  {
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << "aspect=1\n";
    const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                                 "KV_SETTINGS=settings.ini KV_PRESENT_LOG=1 VANTOR_FRAME_DUMP=dump "
                                 "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find(" efb=1280x960 "), std::string::npos) << run.out;
    fs::rename(folder / "dump" / "frame-00020.ppm", folder / "scale2.ppm");
    const Picture picture = read_ppm(folder / "scale2.ppm");
    ASSERT_GT(picture.width, 0u) << run.out;
    SCOPED_TRACE("scale 2");
    expect_checks(picture);
    expect_scene(picture);
    expect_reference_picture(folder / "scale2.ppm", picture);
  }
  // Scale 1: the window resized once it shows; the last picture dumped, at
  // least sixty frames after the resize took.
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  std::ofstream(folder / "settings.ini") << "aspect=1\n";
  const std::string xdotool = "'" KV_XDOTOOL_PATH "'";
  std::ofstream(folder / "run.sh") << "env KV_SETTINGS=settings.ini KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 "
                                      "KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 "
                                   << kFrameBlocks << kEffectsOff
                                   << "KV_PRESENT_LOG=1 VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_STEP=10 "
                                   << "VANTOR_FRAME_DUMP_COUNT=100000 '" KV_DEMO_PROGRAM_PATH
                                      "' --no-launcher --no-card --iso '" KV_DEMO_DISC_PATH
                                      "' --max-blocks 40000 > out.txt 2>&1 &\n"
                                   << "pid=$!\n"
                                   << "window=$(" << xdotool
                                   << " search --sync --onlyvisible --name '^Kaelvane' | head -n 1)\n"
                                   << xdotool << " windowsize --sync $window 640 480\n"
                                   << "wait $pid\n"
                                   << "echo \"exit: $?\"\n";
  const std::string out = run_script(folder);
  const std::string log = read_text(folder / "out.txt");
  ASSERT_NE(out.find("exit: 0"), std::string::npos) << out << log;
  const size_t resized = log.find(" efb=640x480 ");
  ASSERT_NE(resized, std::string::npos) << log;
  const size_t after = log.find(" efb=640x480 ", log.find(" efb=640x480 ", resized + 1) + 1);
  ASSERT_NE(after, std::string::npos) << "fewer than sixty frames after the resize: " << log;
  EXPECT_EQ(log.find(" efb=1280x960 ", resized), std::string::npos) << log;
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(folder / "dump")) dumps.push_back(entry.path());
  std::sort(dumps.begin(), dumps.end());
  ASSERT_FALSE(dumps.empty());
  fs::rename(dumps.back(), folder / "scale1.ppm");
  const Picture picture = read_ppm(folder / "scale1.ppm");
  ASSERT_GT(picture.width, 0u);
  SCOPED_TRACE("scale 1");
  expect_checks(picture);
  expect_scene(picture);
  expect_reference_picture(folder / "scale1.ppm", picture);
}

// The guest peeks the EFB (colour, then depth) at the middle of a square it
// drew, and draws two markers from what it read: the colour the GPU drew
// there, and the depth (half the depth range, where the square lies) within
// one step. The exit's gap report counts the paletted texture (a gap the
// renderer reports) and the first frames' peeks, answered before the first
// picture came back (by policy), and nothing else.
TEST(DemoProgram, TheGuestPeeksWhatTheGpuDrew) {
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  // In the 16:9 window the settings ask for by default, the EFB is
  // stretched over a target of another shape: each axis maps on its own.
  const DemoRun run = run_demo(folder, disc_arguments(kBlocks) + " --gap-report gaps.json",
                               "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const size_t line = run.out.find("demo: peeked 0x");
  ASSERT_NE(line, std::string::npos) << run.out;
  unsigned colour = 0, depth = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str() + line, "demo: peeked 0x%X z=0x%X", &colour, &depth), 2);
  EXPECT_EQ(colour, 0xFFC040A0u);
  EXPECT_LE(std::abs(double(depth) - 16777215.0 / 2), 1.0) << std::hex << depth;

  const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
  ASSERT_GT(picture.width, 0u);
  const uint32_t x = kPeekX + kPeekSize / 2;
  EXPECT_TRUE(close_to(at_efb(picture, x, kPeekY + kPeekSize / 2), kPeekColour, 4));
  EXPECT_TRUE(close_to(at_efb(picture, x, kColourMarkerY + kPeekSize / 2), kPeekColour, 4))
      << rgb_text(at_efb(picture, x, kColourMarkerY + kPeekSize / 2));
  const uint8_t grey[3] = {0x80, 0x80, 0x80};
  EXPECT_TRUE(close_to(at_efb(picture, x, kDepthMarkerY + kPeekSize / 2), grey, 2))
      << rgb_text(at_efb(picture, x, kDepthMarkerY + kPeekSize / 2));

  const std::string gaps = read_text(folder / "gaps.json");
  EXPECT_NE(gaps.find(R"("lane":"gxcore","kind":"tlut_texture")"), std::string::npos) << gaps;
  EXPECT_NE(gaps.find(R"("key":"peek-color")"), std::string::npos) << gaps;
  EXPECT_NE(gaps.find(R"("key":"peek-z")"), std::string::npos) << gaps;
  EXPECT_NE(run.out.find("[gap-report] 3 distinct / "), std::string::npos) << run.out;
}

// With the GX threads off (DOL_GX_THREAD=0) a frame whose run the front end
// rejects (the demo writes a command the GX does not know while B is held,
// here for one frame) loses only the rest of that frame: the run submits
// the frame's later draws fewer than a run without it (the stamp, the
// checkered square and the lit floor came before), every later frame draws
// in full, and the
// picture is the scene's.
TEST(DemoProgram, AMalformedRunDropsTheRestOfItsFrameOnly) {
  const auto submitted = [](const std::string& out) {
    const size_t at = out.find("[gx-core] shutdown: submitted=");
    unsigned long long n = 0;
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "[gx-core] shutdown: submitted=%llu", &n);
    return n;
  };
  unsigned long long counts[2] = {0, 0};
  for (int broken = 0; broken < 2; ++broken) {
    SCOPED_TRACE(broken ? "broken" : "whole");
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << "aspect=1\n";
    // The pad is read once a frame, some six retraces apart: five retraces
    // of B reach one frame.
    const DemoRun run =
        run_demo(folder, disc_arguments(kBlocks),
                 std::string("DOL_GX_THREAD=0 KV_SETTINGS=settings.ini VANTOR_FRAME_DUMP=dump "
                             "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1 ") +
                     (broken ? "KV_INPUT_SCRIPT='60,65,512,0,0'" : ""));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("[gx-thread] game, GX decode"), std::string::npos) << run.out;
    const bool dropped = run.out.find("rest of the frame dropped (decode error 1;") != std::string::npos;
    EXPECT_EQ(dropped, broken == 1) << run.out;
    EXPECT_EQ(run.out.find("decode error 2;"), std::string::npos) << run.out;
    counts[broken] = submitted(run.out);
    const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(picture.width, 0u);
    fs::rename(folder / "dump" / "frame-00020.ppm", folder / "scale2.ppm");
    expect_scene(picture);
    expect_reference_picture(folder / "scale2.ppm", picture);
  }
  ASSERT_GT(counts[0], 100u);
  // kDraws + 1 draws a frame (the display list's among them): the broken one
  // submitted its first three.
  EXPECT_EQ(counts[1], counts[0] - (kDraws + 1 - 3));
}

// A disc that is no disc: the DOL cannot come off it, and the program says
// so and ends with code 1 before any window work.
TEST(DemoProgram, ABrokenDiscImageEndsWithAMessageAndCodeOne) {
  const std::vector<uint8_t> disc = [] {
    std::ifstream in(KV_DEMO_DISC_PATH, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_GT(disc.size(), 0x2000u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> noise(0x8000);
  uint32_t x = 0x2468ACE1;
  for (uint8_t& b : noise) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  const Case cases[] = {
      {"noise.iso", noise},
      {"cut.iso", std::vector<uint8_t>(disc.begin(), disc.begin() + 0x440)},  // the header, no DOL
      {"empty.iso", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fresh_folder();
    std::ofstream(folder / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    const DemoRun run = run_demo(folder, std::string("--iso ") + c.name + " --max-blocks 100");
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(std::string("none could be read from ") + c.name), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[run] starting execution"), std::string::npos) << run.out;
  }
  const fs::path folder = fresh_folder();
  const DemoRun missing = run_demo(folder, "--iso no-such.iso --max-blocks 100");
  EXPECT_EQ(missing.exit_code, 1) << missing.out;
  EXPECT_NE(missing.out.find("none could be read from no-such.iso"), std::string::npos) << missing.out;
}

std::vector<uint8_t> demo_disc() {
  std::ifstream in(KV_DEMO_DISC_PATH, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void put_be32_at(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A disc whose DOL the run cannot use ends the program with the reason and
// code 1 before anything starts: no display is there to open a window on,
// and neither a run nor a report follows.
TEST(DemoProgram, ADiscWithoutTheBuildsDolIsRefusedBeforeTheWindow) {
  const std::vector<uint8_t> disc = demo_disc();
  ASSERT_GT(disc.size(), 0x2000u);
  const uint32_t dol = be32_at(disc, 0x420);
  const uint32_t text0 = dol + be32_at(disc, dol + 0x00);
  const uint32_t entry = be32_at(disc, dol + 0xE0);
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& d, uint32_t dol, uint32_t text0, uint32_t entry);
    std::string reason;
  } cases[] = {
      {"no-dol.iso", [](std::vector<uint8_t>& d, uint32_t, uint32_t, uint32_t) { put_be32_at(d, 0x420, 0); },
       "no-dol.iso: the disc names no DOL (its DOL offset is 0)"},
      {"other-code.iso",
       [](std::vector<uint8_t>& d, uint32_t, uint32_t text, uint32_t) { d[text + 4] ^= 0x01; },
       "the DOL of other-code.iso: its code is not the code this build was translated from (a DOL of another "
       "build)"},
      {"other-entry.iso",
       [](std::vector<uint8_t>& d, uint32_t at, uint32_t, uint32_t e) { put_be32_at(d, at + 0xE0, e + 4); },
       ""},
  };
  char text[160];
  std::snprintf(
      text, sizeof text,
      "the DOL of other-entry.iso: its entry 0x%08X is not the entry 0x%08X of the DOL this build was "
      "translated from",
      entry + 4, entry);
  cases[2].reason = text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fresh_folder();
    std::vector<uint8_t> bad = disc;
    c.spoil(bad, dol, text0, entry);
    std::ofstream(folder / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    const std::string command = "cd '" + folder.string() +
                                "' && env DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_LOG_TEE=1 "
                                "KV_NO_BOOT_STATE=1 '" KV_DEMO_PROGRAM_PATH
                                "' --no-launcher --no-card --iso " +
                                c.name + " > out.txt 2>&1; echo $? > code.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_text(folder / "out.txt");
    EXPECT_EQ(read_text(folder / "code.txt"), "1\n") << out;
    EXPECT_EQ(out, std::string("[dol] no generated/main.dol, and none could be read from ") + c.name +
                       "\n[boot] " + c.reason + "; the game cannot start\n");
    EXPECT_FALSE(fs::exists(folder / "generated/main.dol"));
    EXPECT_FALSE(fs::exists(folder / "saves"));
  }
}

// A disc the program cannot play is refused with the disc reader's reason
// before any window work (no display is there to open one on), whether the
// DOL has still to come off the disc or is already at hand from an earlier
// run: nothing runs, nothing is written.
TEST(DemoProgram, ADiscThatIsNotThisGamesIsRefusedWithoutADisplay) {
  std::vector<uint8_t> noise(0x8000);
  uint32_t x = 0x13579BDF;
  for (uint8_t& b : noise) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  std::vector<uint8_t> other_game = demo_disc();
  std::copy_n("GXXE01", 6, other_game.begin());
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;  // null: a folder of that name
    const char* reason;
  } cases[] = {
      {"noise.iso", &noise, "not a GameCube disc image"},
      {"empty.iso", nullptr, "shorter than a disc header"},
      {"folder.iso", nullptr, "a folder, not a disc image"},
      {"other-game.iso", &other_game, "its game ID is GXXE01, not GKVP01"},
  };
  const std::vector<uint8_t> empty;
  for (const auto& c : cases) {
    for (const bool dol_at_hand : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dol_at_hand ? " with the DOL at hand" : ""));
      const fs::path folder = fresh_folder();
      if (std::string(c.name) == "folder.iso") {
        fs::create_directories(folder / c.name);
      } else {
        const std::vector<uint8_t>& bytes = c.bytes != nullptr ? *c.bytes : empty;
        std::ofstream(folder / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      }
      if (dol_at_hand) {
        fs::create_directories(folder / "generated");
        fs::copy_file(KV_DEMO_DOL_PATH, folder / "generated/main.dol");
      }
      const std::string command =
          "cd '" + folder.string() +
          "' && env DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_BOOT_STATE=1 '" +
          KV_DEMO_PROGRAM_PATH "' --no-launcher --no-card --iso " + c.name +
          " > out.txt 2>&1; echo $? > code.txt";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const std::string out = read_text(folder / "out.txt");
      EXPECT_EQ(read_text(folder / "code.txt"), "1\n") << out;
      const std::string refusal =
          std::string("[boot] ") + c.name + ": " + c.reason + "; the game cannot start\n";
      EXPECT_EQ(out, dol_at_hand ? refusal
                                 : std::string("[dol] no generated/main.dol, and none could be read from ") +
                                       c.name + "\n" + refusal);
      EXPECT_FALSE(fs::exists(folder / "saves"));
      EXPECT_FALSE(fs::exists(folder / "settings.ini"));
    }
  }
}

// The user's settings file keeps its comment, its blank line and a key of a
// newer build in their places when the program writes it back (here after
// the Random character's first roll at start-up).
TEST(DemoProgram, TheSettingsFileKeepsTheUsersLinesWhenSaved) {
  const fs::path folder = fresh_folder();
  const std::string mine =
      "# my own notes: keep this line\n"
      "\n"
      "future_option_from_newer_build = 5\n"
      "mod_p1_character = 13\n"
      "glow = 2\n";
  std::ofstream(folder / "settings.ini", std::ios::binary) << mine;
  const DemoRun run = run_demo(folder, disc_arguments(200));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("[settings] Random for player 1: rolled "), std::string::npos) << run.out;
  const std::string saved = read_text(folder / "settings.ini");
  EXPECT_TRUE(saved.starts_with(mine)) << saved;
  EXPECT_NE(saved.find("\nmod_p1_random = "), std::string::npos) << saved;
  EXPECT_EQ(saved.find("mod_p1_random = 0\n"), std::string::npos) << saved;
  EXPECT_TRUE(saved.ends_with("\ndisc = \n")) << saved;
}

// Ctrl+C or a termination request while the demo runs without a block limit
// (headless, the renderer down), once it has started: the run stops as for
// a closed window, the exit report names the request, and the program ends
// with code 0, its last line saying what ended it.
TEST(DemoProgram, AStopRequestShutsDownInOrder) {
  const struct {
    const char* signal;
    const char* stopped;
    const char* ended;
  } cases[] = {
      {"INT", "[run] stopped: interrupted (SIGINT)\n", "[run] ended: Ctrl+C (SIGINT)\n"},
      {"TERM", "[run] stopped: termination request (SIGTERM)\n",
       "[run] ended: a termination request (SIGTERM)\n"},
  };
  for (const auto& c : cases) {
    const char* signal = c.signal;
    SCOPED_TRACE(signal);
    const fs::path folder = fresh_folder();
    const std::string command =
        "cd '" + folder.string() + "' && (env DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_LOG_TEE=1 " +
        "KV_NO_BOOT_STATE=1 '" KV_DEMO_PROGRAM_PATH "' --no-launcher --no-card --iso '" KV_DEMO_DISC_PATH +
        "' > out.txt 2>&1 & pid=$!; tries=0; until grep -q 'demo: started' out.txt || [ $tries -ge 1200 "
        "]; " +
        "do sleep 0.1; tries=$((tries + 1)); done; kill -" + signal + " $pid; wait $pid; echo $? > code.txt)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_text(folder / "out.txt");
    EXPECT_EQ(read_text(folder / "code.txt"), "0\n") << out;
    EXPECT_NE(out.find("[run] stop requested: shutting down"), std::string::npos) << out;
    EXPECT_NE(out.find(c.stopped), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(c.ended)) << out;
  }
}

// The ends a user meets under the virtual X server: a termination request to
// the whole process group (as timeout(1) or Ctrl+C sends it) stops the
// drawing demo in order with code 0, the server staying until the program
// has ended; the server going away under it ends it with code 1 and one
// line. Neither leaves a crash report. The end comes once the window has
// presented two frames (the frame dump's files are there), however long a
// loaded machine takes to get so far.
TEST(DemoProgram, EndsUnderTheVirtualXServerAreOrderly) {
  const struct {
    const char* what;
    const char* stop;
    const char* code;
    const char* line;
  } cases[] = {
      {"a termination request", "kill -TERM -$group", "0\n",
       "[run] ended: a termination request (SIGTERM)\n"},
      {"the display gone", "kill $(cat xvfb.pid)", "1\n", "[run] ended: the display went away\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = fresh_folder();
    const std::string command =
        "cd '" + folder.string() + "' && (env KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 " +
        kFrameBlocks + "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_COUNT=2" +
        " setsid '" KV_WITH_XVFB_PATH "' sh -c 'echo $KV_XVFB_PID > xvfb.pid; exec \"$0\" \"$@\"' '" +
        KV_DEMO_PROGRAM_PATH "' --no-launcher --no-card --iso '" KV_DEMO_DISC_PATH +
        "' > out.txt 2>&1 & group=$!; tries=0; until [ -f dump/frame-00001.ppm ] || [ $tries -ge 1200 ] || "
        "! kill -0 $group 2>/dev/null; do sleep 0.1; tries=$((tries + 1)); done; " +
        c.stop + "; wait $group; echo $? > code.txt)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_text(folder / "out.txt");
    EXPECT_TRUE(fs::exists(folder / "dump/frame-00001.ppm")) << out;
    EXPECT_EQ(read_text(folder / "code.txt"), c.code) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(folder / "saves/reports")) << out;
  }
}

// The shadow probe on the demo (VANTOR_SHADOW_PROBE) with an effect on
// (`glow = 1`) that makes its 3D view a scene pass: one line per scene pass,
// each the frame's own (kind 3) with no tile and "-" for its grid (the demo
// has no caster flats or lamps), written at once, so that seq runs without a
// gap and no frame has two lines; every line parses.
TEST(DemoProgram, TheShadowProbeWritesALinePerScenePass) {
  const fs::path folder = fresh_folder();
  std::ofstream(folder / "settings.ini") << "glow = 1\n";
  const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                               "KV_SETTINGS=settings.ini VANTOR_SHADOW_PROBE=probe.txt env -u VANTOR_GLOW");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::regex line_format(
      R"(seq (\d+) frame (\d+) kind 3 view -1 phase 0\.000 tiles 0 vol 0 offset \d+ cam (-?\d+\.\d\d ?){3})"
      R"(( proj( -?\d+\.\d+){14})? grid -)");
  std::ifstream probe(folder / "probe.txt");
  std::map<uint64_t, int> frames;
  uint64_t seq = 0;
  for (std::string line; std::getline(probe, line); ++seq) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_format)) << line;
    EXPECT_EQ(std::stoull(m[1]), seq) << line;
    ++frames[std::stoull(m[2])];
  }
  EXPECT_GT(seq, 10u) << run.out;
  for (const auto& [frame, lines] : frames) EXPECT_EQ(lines, 1) << "frame " << frame;
}

// Character shadows and haze on in settings.ini (`char_shadows = 2`,
// `haze = 50`): the shadow passes are asked for, and since the demo has no
// shadow flats nothing of it is dropped and there is nothing to shadow: the
// frame is the reference picture.
TEST(DemoProgram, ShadowsAndHazeOnLeaveTheDemoAsDrawn) {
  const fs::path folder = fresh_folder();
  fs::create_directories(folder / "dump");
  std::ofstream(folder / "settings.ini") << "char_shadows = 2\nhaze = 50\n";
  const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                               "KV_SETTINGS=settings.ini VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 "
                               "VANTOR_FRAME_DUMP_COUNT=1 env -u VANTOR_CHAR_SHADOWS -u VANTOR_VOLUMETRIC");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("rejected=0 failed=0"), std::string::npos) << run.out;
  const Picture picture = read_ppm(folder / "dump" / "frame-00020.ppm");
  ASSERT_GT(picture.width, 0u) << run.out;
  expect_reference_picture(folder / "dump" / "frame-00020.ppm", picture);
}

// The host camera's setting on the demo: the demo's code has no player for
// the camera to follow (the installer finds no player slot), so with
// `camera = 2` in settings.ini the host camera stays off: the frame without
// input is the reference, and with the square moved by the script it is
// the frame of `camera = 0`.
TEST(DemoProgram, TheThirdPersonSettingWithoutAPlayerLeavesTheFramesAsTheyAre) {
  const char* kMoved = "KV_INPUT_SCRIPT='0,100000000,0,100,0'";
  struct Run {
    int camera;
    const char* script;
  };
  const Run runs[] = {{2, ""}, {2, kMoved}, {0, kMoved}};
  Picture pictures[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "dump");
    std::ofstream(folder / "settings.ini") << "camera = " << runs[i].camera << "\n";
    const DemoRun run = run_demo(folder, disc_arguments(kBlocks),
                                 std::string("KV_SETTINGS=settings.ini VANTOR_FRAME_DUMP=dump "
                                             "VANTOR_FRAME_DUMP_FIRST=20 VANTOR_FRAME_DUMP_COUNT=1 ") +
                                     runs[i].script);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    pictures[i] = read_ppm(folder / "dump" / "frame-00020.ppm");
    ASSERT_GT(pictures[i].width, 0u) << run.out;
    if (i == 0) expect_reference_picture(folder / "dump" / "frame-00020.ppm", pictures[i]);
  }
  EXPECT_GT(coloured_centre(pictures[1]), coloured_centre(pictures[0]) + 0.1f);
  ASSERT_EQ(pictures[1].width, pictures[2].width);
  ASSERT_EQ(pictures[1].height, pictures[2].height);
  size_t off = 0;
  for (size_t at = 0; at < pictures[1].rgb.size(); ++at) {
    if (std::abs(int(pictures[1].rgb[at]) - int(pictures[2].rgb[at])) > 8) ++off;
  }
  EXPECT_LE(off * 200, pictures[1].rgb.size()) << off << " channels differ between camera = 2 and camera = 0";
}

}  // namespace

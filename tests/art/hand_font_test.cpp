// The hand font: the thickening kernel, lines of no ink, the checked tables
// against the TrueType library's own reading of real fonts, the coverage
// against the library's own bitmaps, kerning, damaged files refused before
// the library sees them, and the process's one load.
#include "art/hand_font.h"

#include <gtest/gtest.h>
#include <stb_truetype.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "art/font_tables.h"
#include "tests/support/font_builder.h"
#include "textures/texture_settings.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_font;
using test_support::BuiltFont;
using test_support::small_font_spec;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

fs::path temp_folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("art_font_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A font of one's own opened from bytes; the problem when refused.
bool open_bytes(HandFont& font, const std::vector<uint8_t>& bytes, std::string* problem) {
  const fs::path path = temp_folder("open") / "font.ttf";
  write_bytes(path, bytes);
  return hand_font_open(font, path.string(), problem);
}

#define REQUIRE_DEJAVU()                                                                         \
  if (!fs::exists(kDejaVu / "DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces in " << kDejaVu; \
  static_assert(true)

TEST(HandFont, ThickeningWeighsNeighboursByDistance) {
  // One pixel of full coverage in the middle of an 11 x 11 line.
  CoverageLine line;
  line.width = line.height = 11;
  line.pixels.assign(121, 0);
  line.pixels[5 * 11 + 5] = 255;
  const auto at = [](const std::vector<uint8_t>& p, int dx, int dy) {
    return int(p[size_t(5 + dy) * 11 + size_t(5 + dx)]);
  };
  struct Case {
    float weight;
    int centre, direct, diagonal, two_away;
  } cases[] = {
      {0.0f, 128, 0, 0, 0},      // the centre at half weight, no neighbour
      {0.8f, 255, 76, 0, 0},     // 3 x 3: direct neighbours 0.3
      {1.4f, 255, 229, 124, 0},  // 5 x 5: 0.9 and about 0.486
      {-2.5f, 0, 0, 0, 0},       // below -1 after truncation: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    std::vector<uint8_t> out;
    hand_font_thicken(line, c.weight, out);
    ASSERT_EQ(out.size(), 121u);
    EXPECT_EQ(at(out, 0, 0), c.centre);
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      EXPECT_NEAR(at(out, dx, dy), c.direct, 1);
    for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
      EXPECT_NEAR(at(out, dx, dy), c.diagonal, 1);
    EXPECT_EQ(at(out, 2, 0), c.two_away);
    EXPECT_EQ(at(out, 2, 1), 0);
    EXPECT_EQ(at(out, 4, 4), 0);
  }
  // Weight 0 halves any coverage: not the line as it was.
  line.pixels[5 * 11 + 5] = 200;
  std::vector<uint8_t> out;
  hand_font_thicken(line, 0.0f, out);
  EXPECT_EQ(at(out, 0, 0), 100);
}

TEST(HandFont, EmptyAndBlankTextsGiveSizedPicturesWithoutInk) {
  REQUIRE_DEJAVU();
  HandFont font;
  std::string problem;
  ASSERT_TRUE(hand_font_open(font, (kDejaVu / "DejaVuSans.ttf").string(), &problem)) << problem;
  struct Case {
    const char* text;
    int32_t width;
  } cases[] = {{"", 116}, {"    ", int32_t(hand_font_measure(font, "    ", 116.0f)) + 116}};
  EXPECT_EQ(hand_font_measure(font, "", 116.0f), 0.0f);
  EXPECT_GT(cases[1].width, 116);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    std::vector<uint8_t> picture = {1, 2, 3};
    int32_t w = 0, h = 0, b = 0;
    ASSERT_TRUE(hand_font_render(font, c.text, 116.0f, 1.4f, picture, &w, &h, &b));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, 185);  // trunc(1.6 x 116)
    EXPECT_EQ(b, 127);  // trunc(1.1 x 116)
    ASSERT_EQ(picture.size(), size_t(w) * size_t(h));
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 0), std::ptrdiff_t(picture.size()));
  }
  // No text, or no font: nothing is touched.
  std::vector<uint8_t> untouched = {7};
  int32_t w = 5;
  EXPECT_FALSE(hand_font_render(font, nullptr, 116.0f, 1.4f, untouched, &w, nullptr, nullptr));
  HandFont none;
  EXPECT_FALSE(hand_font_render(none, "A", 116.0f, 1.4f, untouched, &w, nullptr, nullptr));
  EXPECT_EQ(untouched, std::vector<uint8_t>{7});
  EXPECT_EQ(w, 5);
}

// Every DejaVu face: the glyphs, advances and kerning the checks read are
// the ones the library reads for the codes 0..255.
TEST(HandFont, TheCheckedTablesReadAsTheLibraryReads) {
  REQUIRE_DEJAVU();
  int faces = 0, kerned = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kDejaVu)) {
    if (entry.path().extension() != ".ttf") continue;
    SCOPED_TRACE(entry.path().string());
    ++faces;
    const std::vector<uint8_t> bytes = file_bytes(entry.path());
    FontTables tables;
    ASSERT_EQ(check_font_tables(bytes, tables), "");
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
    int ascender = 0, descender = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascender, &descender, &gap);
    EXPECT_EQ(tables.ascender, ascender);
    EXPECT_EQ(tables.descender, descender);
    for (int c = 0; c < 256; ++c) {
      ASSERT_EQ(tables.glyph[c], stbtt_FindGlyphIndex(&info, c)) << c;
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
      ASSERT_EQ(tables.advance[c], advance) << c;
      for (int n = 32; n < 127; ++n) {
        const int kern = stbtt_GetCodepointKernAdvance(&info, c, n);
        ASSERT_EQ(font_pair_kerning(bytes, tables, uint8_t(c), uint8_t(n)), kern) << c << " " << n;
        kerned += kern != 0;
      }
    }
  }
  EXPECT_GE(faces, 2);
  // The proportional faces kern (through 'GPOS'); the monospaced ones do not.
  EXPECT_GT(kerned, 0);
}

// The line holds the library's own coverage of each glyph at its pen,
// merged by maximum, with the glyphs that reach past the line clipped.
TEST(HandFont, LinesHoldTheLibrarysCoverage) {
  REQUIRE_DEJAVU();
  HandFont font;
  ASSERT_TRUE(hand_font_open(font, (kDejaVu / "DejaVuSans.ttf").string(), nullptr));
  const std::vector<uint8_t> bytes = file_bytes(kDejaVu / "DejaVuSans.ttf");
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
  const std::string text = "AVoid Wj, fly!";
  const float size = 116.0f;
  for (const int32_t baseline : {127, 40, 180}) {
    SCOPED_TRACE(baseline);
    CoverageLine line;
    ASSERT_TRUE(hand_font_lay_out(font, text, size, baseline, line));
    // The layout by the library's own calls, unclipped, then cut to the line.
    int ascender = 0, descender = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascender, &descender, &gap);
    const float s = size / float(ascender - descender);
    std::vector<uint8_t> expected(line.pixels.size(), 0);
    float pen = 0.25f * size;
    for (size_t i = 0; i < text.size(); ++i) {
      const float fx = std::floor(pen);
      int x0, y0, x1, y1;
      stbtt_GetCodepointBitmapBoxSubpixel(&info, text[i], s, s, pen - fx, 0, &x0, &y0, &x1, &y1);
      if (x1 > x0 && y1 > y0) {
        std::vector<uint8_t> glyph(size_t(x1 - x0) * size_t(y1 - y0));
        stbtt_MakeCodepointBitmapSubpixel(&info, glyph.data(), x1 - x0, y1 - y0, x1 - x0, s, s, pen - fx, 0,
                                          text[i]);
        for (int j = 0; j < y1 - y0; ++j)
          for (int k = 0; k < x1 - x0; ++k) {
            const int x = int(fx) + x0 + k, y = baseline + y0 + j;
            if (x < 0 || y < 0 || x >= line.width || y >= line.height) continue;
            uint8_t& to = expected[size_t(y) * size_t(line.width) + size_t(x)];
            to = std::max(to, glyph[size_t(j) * size_t(x1 - x0) + size_t(k)]);
          }
      }
      int advance, bearing;
      stbtt_GetCodepointHMetrics(&info, text[i], &advance, &bearing);
      pen += float(advance) * s;
      if (i + 1 < text.size()) pen += float(stbtt_GetCodepointKernAdvance(&info, text[i], text[i + 1])) * s;
    }
    size_t ink = 0, off = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ink += expected[i] != 0;
      off += std::abs(int(expected[i]) - int(line.pixels[i])) > 1;
    }
    EXPECT_GT(ink, 1000u);
    EXPECT_EQ(off, 0u);
  }
}

TEST(HandFont, MeasuresAdvancesWithKerning) {
  HandFont font;
  std::string problem;
  ASSERT_TRUE(open_bytes(font, build_font(small_font_spec()).bytes, &problem)) << problem;
  // 1000 units from ascender to descender: 0.1 pixel a unit at size 100.
  EXPECT_FLOAT_EQ(hand_font_measure(font, "AV", 100.0f), (600 + 600 - 80) * 0.1f);
  EXPECT_FLOAT_EQ(hand_font_measure(font, "VA", 100.0f), 1200 * 0.1f);
  // An unmapped code takes glyph 0's advance (500).
  EXPECT_FLOAT_EQ(hand_font_measure(font, "Z", 100.0f), 50.0f);
  std::vector<uint8_t> picture;
  int32_t w = 0, h = 0, b = 0;
  ASSERT_TRUE(hand_font_render(font, "A", 100.0f, 0.8f, picture, &w, &h, &b));
  EXPECT_EQ(w, 60 + 100);
  EXPECT_EQ(h, 160);
  // The box glyph: 50 to 550 units across from the pen at 25, 0 to 700 up
  // from the baseline at row 110.
  const auto ink = [&](int x, int y) { return int(picture[size_t(y) * size_t(w) + size_t(x)]); };
  EXPECT_EQ(ink(55, 80), 255);
  EXPECT_EQ(ink(25, 80), 0);
  EXPECT_EQ(ink(55, 30), 0);
}

// Each fault is refused by the checks, with the library never called.
TEST(HandFont, DamagedFontsAreRefusedBeforeTheLibrary) {
  using test_support::font_put16;
  using test_support::font_put32;
  const BuiltFont sound = build_font(small_font_spec());
  const auto at = [&](const char* tag) { return size_t(sound.tables.at(tag)); };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> faults;
  faults.push_back({"empty", {}});
  faults.push_back({"eleven bytes", std::vector<uint8_t>(sound.bytes.begin(), sound.bytes.begin() + 11)});
  if (fs::exists(kDejaVu / "DejaVuSans.ttf")) {
    const std::vector<uint8_t> real = file_bytes(kDejaVu / "DejaVuSans.ttf");
    faults.push_back(
        {"the first 100 bytes of a real font", std::vector<uint8_t>(real.begin(), real.begin() + 100)});
  }
  faults.push_back({"cut short", std::vector<uint8_t>(sound.bytes.begin(), sound.bytes.end() - 40)});
  const auto edited = [&](const char* name, auto edit) {
    std::vector<uint8_t> bytes = sound.bytes;
    edit(bytes);
    faults.push_back({name, bytes});
  };
  edited("a directory of 4000 tables", [](auto& b) { font_put16(b, 4, 4000); });
  edited("a table past the end", [&](auto& b) {
    for (size_t r = 12; r < 12 + 16 * sound.tables.size(); r += 16)
      if (b[r] == 'h' && b[r + 1] == 'm') font_put32(b, r + 8, uint32_t(b.size() + 100));
  });
  edited("outlines other than TrueType's", [](auto& b) {
    for (size_t r = 12; r < 100; r += 16)
      if (b[r] == 'g' && b[r + 1] == 'l') b[r] = 'C', b[r + 1] = 'F', b[r + 2] = 'F', b[r + 3] = ' ';
  });
  edited("a glyph located past the end", [&](auto& b) { font_put32(b, at("loca") + 8, 0x00FFFFF0); });
  edited("a character map outside the file", [&](auto& b) { font_put32(b, at("cmap") + 8, 0x7FFFFFF0); });
  edited("no height", [&](auto& b) { font_put16(b, at("hhea") + 4, uint16_t(-200)); });
  edited("no horizontal metrics", [&](auto& b) { font_put16(b, at("hhea") + 34, 0); });
  {
    test_support::FontSpec spec = small_font_spec();
    spec.glyphs[1].contours.clear();
    spec.glyphs[1].components = {{0, 0, 0}, {1, 10, 0}};
    faults.push_back({"a composite that contains itself", build_font(spec).bytes});
    spec.glyphs[1].components = {{0, 0, 0}};
    BuiltFont by_points = build_font(spec);
    // Clear the first component's x-y flag: placed by matching points.
    const uint32_t glyph1 = (uint32_t(by_points.bytes[by_points.tables.at("loca") + 4]) << 24) |
                            (uint32_t(by_points.bytes[by_points.tables.at("loca") + 5]) << 16) |
                            (uint32_t(by_points.bytes[by_points.tables.at("loca") + 6]) << 8) |
                            by_points.bytes[by_points.tables.at("loca") + 7];
    font_put16(by_points.bytes, by_points.tables.at("glyf") + glyph1 + 10, 1);
    faults.push_back({"a composite placed by points", by_points.bytes});
    test_support::FontSpec lone = small_font_spec();
    lone.glyphs[2].contours.push_back({{300, 100, false}});
    faults.push_back({"a lone off-curve point ending an outline", build_font(lone).bytes});
  }
  for (const auto& [name, bytes] : faults) {
    SCOPED_TRACE(name);
    HandFont font;
    std::string problem;
    const uint64_t calls = hand_font_library_calls();
    EXPECT_FALSE(open_bytes(font, bytes, &problem));
    EXPECT_FALSE(font.loaded);
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(hand_font_library_calls(), calls);
  }
  HandFont font;
  std::string problem;
  EXPECT_TRUE(open_bytes(font, sound.bytes, &problem)) << problem;
}

// Metrics a damaged font can hold would ask for gigabytes of line: refused.
TEST(HandFont, LinesPastTheirBoundAreRefused) {
  test_support::FontSpec spec = small_font_spec();
  spec.ascender = 1;
  spec.descender = 0;
  spec.glyphs[1].advance = 32767;
  HandFont font;
  std::string problem;
  ASSERT_TRUE(open_bytes(font, build_font(spec).bytes, &problem)) << problem;
  std::vector<uint8_t> picture = {9};
  int32_t w = 3;
  EXPECT_FALSE(hand_font_render(font, "AAAAAAAAAA", 116.0f, 1.4f, picture, &w, nullptr, nullptr));
  EXPECT_EQ(picture, std::vector<uint8_t>{9});
  EXPECT_EQ(w, 3);
}

// A glyph reaching past four font heights from its origin (a damaged font's,
// which would cost the rasteriser its whole length in every row) is left out
// of the line; the pen still moves by it, and the glyphs within reach draw.
TEST(HandFont, GlyphsFarPastTheFontsHeightAreLeftOut) {
  test_support::FontSpec spec = small_font_spec();
  spec.ascender = 100;  // four heights: 400 units
  spec.descender = 0;
  spec.glyphs[2].contours = {test_support::font_box(50, 0, 350, 350)};
  HandFont font;
  std::string problem;
  ASSERT_TRUE(open_bytes(font, build_font(spec).bytes, &problem)) << problem;
  std::vector<uint8_t> picture;
  int32_t w = 0, h = 0, b = 0;
  const float size = 20.0f;  // 0.2 pixel a unit
  ASSERT_TRUE(hand_font_render(font, "AV", size, 0.0f, picture, &w, &h, &b));
  EXPECT_EQ(w, int32_t(hand_font_measure(font, "AV", size)) + 20);
  const auto inked = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x) n += picture[size_t(y) * size_t(w) + size_t(x)] != 0;
    return n;
  };
  // "A" (700 units tall) from column 5 + 10; "V" from its pen at 5 + 120 - 16.
  EXPECT_EQ(inked(0, 119), 0);
  EXPECT_GT(inked(119, 109 + 70), 500);
}

// The process's font at first use, in a child process of its own: the
// resource folder's file, one load whatever the threads, one message.
void first_use(const fs::path& folder, bool expect_loaded, const char* expect_line) {
  push_texture_resource_dir(folder.string());
  const fs::path log = folder / "log.txt";
  if (std::freopen(log.c_str(), "w", stderr) == nullptr) std::_Exit(10);
  bool seen[2] = {};
  std::thread first([&] { seen[0] = hand_font_loaded(); });
  std::thread second([&] { seen[1] = hand_font_loaded(); });
  first.join();
  second.join();
  std::fflush(stderr);
  const std::vector<uint8_t> text = file_bytes(log);
  const std::string said(text.begin(), text.end());
  size_t lines = 0;
  for (size_t at = 0; (at = said.find("[tome]", at)) != std::string::npos; ++at) ++lines;
  if (seen[0] != expect_loaded || seen[1] != expect_loaded) std::_Exit(11);
  if (lines != (expect_line != nullptr ? 1u : 0u)) std::_Exit(12);
  if (expect_line != nullptr && said.find(expect_line) == std::string::npos) std::_Exit(13);
  // Loaded: the library was asked once, to read the tables; refused: never.
  if (hand_font_library_calls() != (expect_loaded ? 1u : 0u)) std::_Exit(14);
  std::vector<uint8_t> picture;
  if (hand_font_render("Ab", 40.0f, 1.0f, picture, nullptr, nullptr, nullptr) != expect_loaded)
    std::_Exit(15);
  std::_Exit(0);
}

TEST(HandFontDeathTest, TheProcesssFontLoadsOnceAtFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path folder = temp_folder("process");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool file;
    bool loaded;
    const char* line;
  };
  std::vector<Case> cases = {
      {"a sound font", build_font(small_font_spec()).bytes, true, true, nullptr},
      {"no file", {}, false, false, "LaBelleAurore.ttf missing: the controls page stays as on the disc"},
      {"an empty file", {}, true, false, "is not a font the pictures can use"},
  };
  if (fs::exists(kDejaVu / "DejaVuSans.ttf")) {
    const std::vector<uint8_t> real = file_bytes(kDejaVu / "DejaVuSans.ttf");
    cases.push_back({"the first 100 bytes of a real font",
                     std::vector<uint8_t>(real.begin(), real.begin() + 100), true, false,
                     "is not a font the pictures can use"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path res = folder / c.name;
    fs::create_directories(res / "fonts");
    if (c.file) write_bytes(res / "fonts" / "LaBelleAurore.ttf", c.bytes);
    EXPECT_EXIT(first_use(res, c.loaded, c.line), ::testing::ExitedWithCode(0), "");
  }
  fs::remove_all(folder);
}

}  // namespace

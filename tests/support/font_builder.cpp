// The TrueType font builder (see font_builder.h).
#include "tests/support/font_builder.h"

#include <algorithm>
#include <climits>

namespace test_support {

namespace {

// Appends values high byte first, the order TrueType files use: u32(0x00010000) adds 00 01 00 00.
struct Writer {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  void s16(int16_t v) { u16(uint16_t(v)); }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  // Pads by this writer's own length, so the result is aligned in the file only if the buffer is
  // placed at a multiple of four.
  void align4() {
    while (b.size() % 4 != 0) b.push_back(0);
  }
};

// Starts inverted so that the first add sets all four limits; until then x0 > x1 marks it as
// empty.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  bool empty() const { return x0 > x1; }
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// Joins the glyph's own points with its components' boxes, each shifted by its offset. The depth
// limit ends the recursion when composites refer to each other in a circle, and a glyph number out
// of range gives an empty box.
Box glyph_box(const FontSpec& spec, uint16_t glyph, int depth = 0) {
  Box box;
  if (glyph >= spec.glyphs.size() || depth > 8) return box;
  const FontGlyph& g = spec.glyphs[glyph];
  for (const auto& contour : g.contours)
    for (const FontPoint& p : contour) box.add(p.x, p.y);
  for (const FontComponent& c : g.components) {
    const Box part = glyph_box(spec, c.glyph, depth + 1);
    // An empty part still holds INT_MAX and INT_MIN, and adding an offset to those could overflow.
    if (part.empty()) continue;
    box.add(part.x0 + c.dx, part.y0 + c.dy);
    box.add(part.x1 + c.dx, part.y1 + c.dy);
  }
  return box;
}

// The binary-search fields of a table of `count` records of `size` bytes.
void search_fields(Writer& w, uint16_t count, uint16_t size) {
  // The largest power of two not above the count, and its logarithm. Seven records of 16 bytes
  // give power 4 and log 2, so 64, 2 and 48 are written.
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  w.u16(uint16_t(power * size));
  w.u16(log);
  w.u16(uint16_t(count * size - power * size));
}

std::vector<uint8_t> glyph_bytes(const FontSpec& spec, uint16_t glyph) {
  const FontGlyph& g = spec.glyphs[glyph];
  Writer w;
  const Box box = glyph_box(spec, glyph);
  // No bytes at all, so the glyph's two loca offsets are equal, which is how TrueType marks a
  // glyph without an outline.
  if (box.empty()) return {};
  // A count of -1 marks a composite; a glyph given both contours and components is written as a
  // composite.
  w.s16(g.components.empty() ? int16_t(g.contours.size()) : int16_t(-1));
  w.s16(int16_t(box.x0));
  w.s16(int16_t(box.y0));
  w.s16(int16_t(box.x1));
  w.s16(int16_t(box.y1));
  if (!g.components.empty()) {
    for (size_t i = 0; i < g.components.size(); ++i) {
      const bool more = i + 1 < g.components.size();
      // 32 says that another component follows, so two components get flags 35 and 3.
      w.u16(uint16_t(1 | 2 | (more ? 32 : 0)));  // word arguments, x and y offsets
      w.u16(g.components[i].glyph);
      w.s16(g.components[i].dx);
      w.s16(g.components[i].dy);
    }
  } else {
    // End points are indices into the points of all contours together: two boxes of four points
    // give 3 and 7.
    uint16_t end = 0;
    for (const auto& contour : g.contours) {
      end = uint16_t(end + contour.size());
      w.u16(uint16_t(end - 1));
    }
    w.u16(0);  // no instructions
    // Only the on-curve bit is set, so readers expect every coordinate below as a 16-bit delta.
    // All flags come first, then all x, then all y.
    for (const auto& contour : g.contours)
      for (const FontPoint& p : contour) w.u8(p.on_curve ? 1 : 0);
    // The previous point carries over from one contour to the next. The box (50, 0) to (450, 700)
    // gives x deltas 50, 0, 400, 0 and y deltas 0, 700, 0, -700.
    int x = 0, y = 0;
    for (const auto& contour : g.contours)
      for (const FontPoint& p : contour) w.s16(int16_t(p.x - x)), x = p.x;
    for (const auto& contour : g.contours)
      for (const FontPoint& p : contour) w.s16(int16_t(p.y - y)), y = p.y;
  }
  w.align4();
  return w.b;
}

}  // namespace

std::vector<FontPoint> font_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

FontSpec small_font_spec() {
  FontSpec spec;
  spec.glyphs.resize(4);
  spec.glyphs[0].contours = {font_box(50, 0, 450, 700)};
  spec.glyphs[1].advance = 600;
  spec.glyphs[1].contours = {font_box(50, 0, 550, 700)};
  spec.glyphs[2].advance = 600;
  spec.glyphs[2].contours = {font_box(50, 300, 250, 700), font_box(350, 300, 550, 700)};
  spec.glyphs[3].advance = 250;  // the space: no outline
  spec.cmap = {{'A', 1}, {'V', 2}, {' ', 3}};
  spec.kerning = {{1, 2, -80}};
  return spec;
}

// at() throws std::out_of_range, so a wrong offset stops the test instead of writing outside the
// font.
void font_put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = uint8_t(value >> 8);
  bytes.at(at + 1) = uint8_t(value);
}

void font_put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  font_put16(bytes, at, uint16_t(value >> 16));
  font_put16(bytes, at + 2, uint16_t(value));
}

BuiltFont build_font(const FontSpec& spec) {
  const auto glyph_count = uint16_t(spec.glyphs.size());
  std::map<std::string, std::vector<uint8_t>> tables;

  Writer glyf, loca;
  Box all;
  for (uint16_t g = 0; g < glyph_count; ++g) {
    // Taken before the glyph is appended, with one more entry after the loop, so glyph g lies
    // between entries g and g + 1.
    loca.u32(uint32_t(glyf.b.size()));
    const std::vector<uint8_t> bytes = glyph_bytes(spec, g);
    glyf.b.insert(glyf.b.end(), bytes.begin(), bytes.end());
    const Box box = glyph_box(spec, g);
    // An empty box must be skipped: its INT_MAX corner would stretch the font's box.
    if (!box.empty()) all.add(box.x0, box.y0), all.add(box.x1, box.y1);
  }
  loca.u32(uint32_t(glyf.b.size()));
  if (all.empty()) all.add(0, 0);
  tables["glyf"] = glyf.b;
  tables["loca"] = loca.b;

  Writer head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(0x000B);
  head.u16(spec.units_per_em);
  head.zeros(16);
  head.s16(int16_t(all.x0));
  head.s16(int16_t(all.y0));
  head.s16(int16_t(all.x1));
  head.s16(int16_t(all.y1));
  head.u16(0);
  head.u16(8);
  head.s16(2);
  // Must agree with the 32-bit offsets written to loca above.
  head.s16(1);  // long glyph locations
  head.s16(0);
  tables["head"] = head.b;

  Writer hhea;
  hhea.u32(0x00010000);
  hhea.s16(spec.ascender);
  hhea.s16(spec.descender);
  hhea.s16(0);
  int16_t widest = 0;
  for (const FontGlyph& g : spec.glyphs) widest = std::max(widest, g.advance);
  hhea.u16(uint16_t(widest));
  hhea.zeros(6);
  hhea.s16(1);
  hhea.zeros(14);
  // Equal to the glyph count, so hmtx holds a full advance and bearing pair for each glyph.
  hhea.u16(glyph_count);
  tables["hhea"] = hhea.b;

  Writer hmtx;
  for (uint16_t g = 0; g < glyph_count; ++g) {
    const Box box = glyph_box(spec, g);
    hmtx.s16(spec.glyphs[g].advance);
    hmtx.s16(int16_t(box.empty() ? 0 : box.x0));
  }
  tables["hmtx"] = hmtx.b;

  Writer maxp;
  maxp.u32(0x00005000);
  maxp.u16(glyph_count);
  tables["maxp"] = maxp.b;

  // One segment a mapped code, and the closing 0xFFFF one.
  Writer cmap;
  cmap.u16(0);
  cmap.u16(1);
  cmap.u16(3);
  cmap.u16(1);
  cmap.u32(12);
  const auto segments = uint16_t(spec.cmap.size() + 1);
  cmap.u16(4);
  // Sixteen bytes of fixed fields and four 16-bit arrays: four segments make 48.
  cmap.u16(uint16_t(16 + 8 * segments));
  cmap.u16(0);
  cmap.u16(uint16_t(2 * segments));
  search_fields(cmap, segments, 2);
  // The map iterates in ascending code order, which the format's binary search needs; 0xFFFF
  // closes the list.
  for (const auto& [code, glyph] : spec.cmap) cmap.u16(code);
  cmap.u16(0xFFFF);
  cmap.u16(0);
  for (const auto& [code, glyph] : spec.cmap) cmap.u16(code);
  cmap.u16(0xFFFF);
  // Readers add the delta to the code modulo 65536: 'A' (65) to glyph 1 stores 65472, and 65 +
  // 65472 wraps to 1.
  for (const auto& [code, glyph] : spec.cmap) cmap.u16(uint16_t(glyph - code));
  cmap.u16(1);
  // A zero range offset means that the glyph comes from the delta alone.
  for (uint16_t i = 0; i < segments; ++i) cmap.u16(0);
  tables["cmap"] = cmap.b;

  if (!spec.kerning.empty()) {
    std::vector<FontKern> pairs = spec.kerning;
    // Orders by left glyph, then right, as one 32-bit key, since readers may search the pairs by
    // halving.
    std::sort(pairs.begin(), pairs.end(), [](const FontKern& a, const FontKern& b) {
      return (uint32_t(a.left) << 16 | a.right) < (uint32_t(b.left) << 16 | b.right);
    });
    Writer kern;
    kern.u16(0);
    kern.u16(1);
    kern.u16(0);
    kern.u16(uint16_t(14 + 6 * pairs.size()));
    kern.u16(1);  // horizontal, format 0
    kern.u16(uint16_t(pairs.size()));
    search_fields(kern, uint16_t(pairs.size()), 6);
    for (const FontKern& k : pairs) {
      kern.u16(k.left);
      kern.u16(k.right);
      kern.s16(k.value);
    }
    tables["kern"] = kern.b;
  }

  BuiltFont font;
  Writer out;
  const auto count = uint16_t(tables.size());
  out.u32(0x00010000);
  out.u16(count);
  search_fields(out, count, 16);
  // Data starts after the 12-byte header and the 16-byte records: eight tables put the first at
  // 140, always a multiple of four.
  uint32_t offset = 12 + 16 * uint32_t(count);
  // Both loops walk the same map in tag order, so the offsets given here match where the second
  // loop puts the data.
  for (const auto& [tag, bytes] : tables) {
    for (char c : tag) out.u8(uint8_t(c));
    out.u32(0);
    out.u32(offset);
    out.u32(uint32_t(bytes.size()));
    font.tables[tag] = offset;
    // Rounds up just as align4 does below, 250 to 252, while the record keeps the unpadded length.
    offset += uint32_t((bytes.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, bytes] : tables) {
    out.b.insert(out.b.end(), bytes.begin(), bytes.end());
    out.align4();
  }
  font.bytes = std::move(out.b);
  return font;
}

}  // namespace test_support

// The hand font's tables checked and read (see font_tables.h). The glyph map
// and the kerning follow the TrueType library's own lookups step for step,
// including its binary searches driven by the file's fields, with each read
// checked against the file: a read past the end gives 0, which for a sound
// font never happens.
#include "art/font_tables.h"

#include <cstdio>
#include <vector>

namespace {

// A glyph's outline may not need more vertices than this (composites
// included): no lettering glyph comes near, and the rasteriser's work and
// memory follow the count.
constexpr int64_t kMaxGlyphVertices = 65536;
// Composite glyphs nest a few levels in real fonts; deeper is a loop.
constexpr int kMaxCompositeDepth = 8;

struct Bytes {
  std::span<const uint8_t> b;

  // Compares n with what is left after `at` instead of adding the two, so no sum can overflow.
  // Negative values are refused before the unsigned casts, and a length of 0 is accepted even
  // exactly at the file's end.
  bool has(int64_t at, int64_t n) const {
    return at >= 0 && n >= 0 && uint64_t(at) <= b.size() && uint64_t(n) <= b.size() - uint64_t(at);
  }
  uint8_t u8(int64_t at) const { return has(at, 1) ? b[size_t(at)] : 0; }
  // The file's numbers are big-endian; building them from bytes needs neither alignment nor a
  // given host byte order.
  uint16_t u16(int64_t at) const { return has(at, 2) ? uint16_t(b[size_t(at)] << 8 | b[size_t(at) + 1]) : 0; }
  int16_t s16(int64_t at) const { return int16_t(u16(at)); }
  uint32_t u32(int64_t at) const {
    return has(at, 4) ? uint32_t(b[size_t(at)]) << 24 | uint32_t(b[size_t(at) + 1]) << 16 |
                            uint32_t(b[size_t(at) + 2]) << 8 | b[size_t(at) + 3]
                      : 0;
  }
};

struct Table {
  uint32_t offset = 0;  // 0: absent (the library's own sense of it)
  uint32_t length = 0;
};

// The first directory record of the tag, as the library finds it.
Table find_table(const Bytes& f, const char* tag) {
  // The header holds the table count at byte 4. Records of 16 bytes follow from byte 12: tag,
  // checksum, offset, length.
  const uint16_t count = f.u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t record = 12 + 16 * int64_t(i);
    if (f.u8(record) == uint8_t(tag[0]) && f.u8(record + 1) == uint8_t(tag[1]) &&
        f.u8(record + 2) == uint8_t(tag[2]) && f.u8(record + 3) == uint8_t(tag[3]))
      return {f.u32(record + 8), f.u32(record + 12)};
  }
  return {};
}

// `format` must consume exactly one unsigned value; a text longer than the buffer is cut, not
// overrun.
std::string said(const char* format, unsigned value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The character map's glyph for a code, as the library looks it up.
int32_t find_glyph(const Bytes& f, int64_t map, uint32_t code) {
  const uint16_t format = f.u16(map);
  if (format == 0) {
    // Format 0 is one glyph byte per code behind a six-byte header, and the length counts that
    // header: 262 bytes serve the codes 0 to 255.
    const int32_t bytes = f.u16(map + 2);
    return int32_t(code) < bytes - 6 ? f.u8(map + 6 + code) : 0;
  }
  if (format == 6) {
    const uint32_t first = f.u16(map + 6);
    const uint32_t count = f.u16(map + 8);
    // Format 6 is a dense run: with first = 32 and count = 95, code 65 reads entry 33 and code 127
    // has no glyph.
    return code >= first && code < first + count ? f.u16(map + 10 + (code - first) * 2) : 0;
  }
  if (format == 4) {
    // Format 4 keeps its segment count and search range doubled, as byte sizes, so they are halved
    // here.
    const uint16_t segments = f.u16(map + 6) >> 1;
    uint16_t range = f.u16(map + 8) >> 1;
    uint16_t selector = f.u16(map + 10);
    const uint16_t shift = f.u16(map + 12) >> 1;
    const int64_t ends = map + 14;
    int64_t search = ends;
    // The opening jump covers the segments beyond the largest power of two; the halving steps then
    // search the rest.
    if (code >= f.u16(search + shift * 2)) search += shift * 2;
    // The position stands one entry before the candidates while the loop runs, and the matching +=
    // 2 afterwards puts it on the segment found.
    search -= 2;
    while (selector != 0) {
      range >>= 1;
      if (code > f.u16(search + range * 2)) search += range * 2;
      --selector;
    }
    search += 2;
    const auto item = uint16_t((search - ends) >> 1);
    const uint16_t start = f.u16(map + 14 + segments * 2 + 2 + 2 * item);
    const uint16_t last = f.u16(ends + 2 * item);
    // The search finds a segment by its end code only, so a code in the gap before that segment is
    // caught by its start.
    if (code < start || code > last) return 0;
    const uint16_t offset = f.u16(map + 14 + segments * 6 + 2 + 2 * item);
    // The delta is added modulo 65536: code 65 with delta -29 gives glyph 36.
    if (offset == 0) return uint16_t(code + f.s16(map + 14 + segments * 4 + 2 + 2 * item));
    // A nonzero offset is counted in bytes from the place where that offset itself is stored,
    // which is why the entry's own address appears in the sum.
    return f.u16(offset + (code - start) * 2 + map + 14 + segments * 6 + 2 + 2 * item);
  }
  if (format == 12 || format == 13) {
    // A group count of 2^31 or more turns negative here, so the loop does not run and the code has
    // no glyph.
    int32_t low = 0, high = int32_t(f.u32(map + 12));
    while (low < high) {
      const int32_t mid = low + ((high - low) >> 1);
      const int64_t group = map + 16 + int64_t(mid) * 12;
      const uint32_t start = f.u32(group), end = f.u32(group + 4);
      if (code < start) {
        high = mid;
      } else if (code > end) {
        low = mid + 1;
      } else {
        const uint32_t glyph = f.u32(group + 8);
        // Format 12 numbers a group's glyphs in sequence, format 13 gives them all the same one.
        // For a format 12 group 65..90 starting at glyph 36, code 67 gives 38. A damaged group can
        // yield a number no font has; check_font_tables turns it into 0xFFFF.
        return int32_t(format == 12 ? glyph + code - start : glyph);
      }
    }
  }
  return 0;
}

// The outline checks: every byte the library reads for a glyph lies in the
// file, no contour makes it read past its point list, composites neither
// loop nor nest too deep, and the vertex count stays bounded.
struct OutlineCheck {
  Bytes f;
  int64_t loca = 0, glyf = 0;
  uint16_t loca_format = 0;
  int32_t glyphs = 0;
  // Per glyph: -1 unknown, -2 being checked, else its vertex count.
  std::vector<int64_t> vertices = std::vector<int64_t>(65536, -1);
  std::string problem;

  // Keeps the first reason only and returns the -1 that each caller passes up, so the message
  // names the glyph where the trouble was met, not the composites around it.
  int64_t fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return -1;
  }

  // Gives the glyph's vertex count, or -1 with `problem` set. `glyphs` is at most 0xFFFF, so a
  // number that passes the first test also fits the table of 65536 entries.
  int64_t check(int32_t glyph, int depth) {
    // Outside the font the library draws nothing for it.
    if (glyph < 0 || glyph >= glyphs || loca_format >= 2) return 0;
    // A part shared by several composites is walked once; later users get the stored count.
    if (vertices[size_t(glyph)] >= 0) return vertices[size_t(glyph)];
    if (vertices[size_t(glyph)] == -2)
      return fail(said("composite glyph %u contains itself", unsigned(glyph)));
    if (depth > kMaxCompositeDepth)
      return fail(said("composite glyphs nest deeper than %u levels", unsigned(kMaxCompositeDepth)));
    // Marked before the walk, so that a part leading back here is seen: glyph 5 using 7, which
    // uses 5 again, meets -2. After a failure the mark stays, which does no harm because
    // check_font_tables stops at the first one.
    vertices[size_t(glyph)] = -2;
    const int64_t count = outline(glyph, depth);
    if (count < 0) return -1;
    vertices[size_t(glyph)] = count;
    return count;
  }

  int64_t outline(int32_t glyph, int depth) {
    const int64_t entry = loca_format == 0 ? 2 : 4;
    // A glyph's outline runs from its own location entry to the next glyph's, so both entries must
    // be in the file.
    if (!f.has(loca + glyph * entry, 2 * entry))
      return fail(said("the location of glyph %u lies past the file's end", unsigned(glyph)));
    // Short entries store half the byte offset: 100 means byte 200.
    const int64_t g1 = glyf + (loca_format == 0 ? f.u16(loca + glyph * 2) * 2 : f.u32(loca + glyph * 4));
    const int64_t g2 =
        glyf + (loca_format == 0 ? f.u16(loca + glyph * 2 + 2) * 2 : f.u32(loca + glyph * 4 + 4));
    // Two equal locations mean an empty glyph, such as a space; there is no header to read.
    if (g1 == g2) return 0;
    if (!f.has(g1, 10)) return fail(said("glyph %u lies past the file's end", unsigned(glyph)));
    // The sign picks the kind of outline: positive is the number of contours, negative marks a
    // composite, and zero has nothing to draw.
    const int16_t contours = f.s16(g1);
    if (contours > 0) return simple(glyph, g1, contours);
    if (contours < 0) return composite(glyph, g1, depth);
    return 0;
  }

  // Walks the outline in file order, since nothing in it says where the flags or coordinates end:
  // contour ends, instructions, flags, x coordinates, y coordinates. Each size follows from what
  // was read before.
  int64_t simple(int32_t glyph, int64_t g, int16_t contours) {
    const std::string past = said("the outline of glyph %u runs past the file's end", unsigned(glyph));
    const int64_t ends = g + 10;
    // The extra two bytes are the length of the instructions, which follows the contour ends.
    if (!f.has(ends, 2 * int64_t(contours) + 2)) return fail(past);
    const uint16_t instructions = f.u16(ends + 2 * contours);
    int64_t at = ends + 2 * contours + 2 + instructions;
    // Each contour end is the index of its last point, so the last end plus one is the number of
    // points: ends 3 and 7 give 8. It can reach 65536, too much for 16 bits.
    const int32_t points = 1 + f.u16(ends + 2 * contours - 2);
    std::vector<uint8_t> flags(static_cast<size_t>(points));
    uint8_t flag = 0, repeat = 0;
    for (int32_t i = 0; i < points; ++i) {
      if (repeat == 0) {
        if (!f.has(at, 1)) return fail(past);
        flag = f.u8(at++);
        // Bit 8 says that the next byte counts further points with the same flag: flag 9 followed
        // by 3 covers four points.
        if ((flag & 8) != 0) {
          if (!f.has(at, 1)) return fail(past);
          repeat = f.u8(at++);
        }
      } else {
        --repeat;
      }
      flags[size_t(i)] = flag;
    }
    // The x coordinates, then the y ones: a byte or a word, or nothing.
    for (const auto& [one_byte, same] : {std::pair{2, 16}, std::pair{4, 32}}) {
      for (int32_t i = 0; i < points; ++i) {
        // The one-byte bit must be tested first. With it set, the second bit gives the
        // coordinate's sign and takes no room; without it, the second bit means "same as before"
        // and no bytes at all.
        const int64_t size = (flags[size_t(i)] & one_byte) != 0 ? 1 : (flags[size_t(i)] & same) != 0 ? 0 : 2;
        if (!f.has(at, size)) return fail(past);
        at += size;
      }
    }
    // Where the library starts its contours: an off-curve start looks at the
    // next point, which the last point does not have.
    int32_t next_move = 0, contour = 0;
    // next_move is the index at which the next contour starts. With ends 3 and 7 the starts are 0
    // and 4, and the final 8 is never reached.
    for (int32_t i = 0; i < points; ++i) {
      if (next_move != i) continue;
      if ((flags[size_t(i)] & 1) == 0) {
        if (i + 1 >= points)
          return fail(said("a contour of glyph %u ends on a lone off-curve point", unsigned(glyph)));
        // When the point after an off-curve start is on the curve, the contour starts there and
        // that point is used up.
        if ((flags[size_t(i) + 1] & 1) != 0) ++i;
      }
      // Ends that do not rise can make more starts than there are contours; this stops the read of
      // a further end.
      if (contour >= contours) return fail(past);
      next_move = 1 + f.u16(ends + 2 * contour);
      ++contour;
    }
    // A loose upper bound, as each contour may add a move and a closing curve to its points: 8
    // points in 2 contours count as 12.
    const int64_t count = int64_t(points) + 2 * int64_t(contours);
    if (count > kMaxGlyphVertices) return fail(said("glyph %u has too many points", unsigned(glyph)));
    return count;
  }

  // Adds up the vertices of the parts, each checked through check(), which comes back here for a
  // part that is itself composite. A part used twice counts twice, because the library expands it
  // each time.
  int64_t composite(int32_t glyph, int64_t g, int depth) {
    const std::string past = said("composite glyph %u runs past the file's end", unsigned(glyph));
    int64_t at = g + 10;
    int64_t total = 0;
    for (bool more = true; more;) {
      if (!f.has(at, 4)) return fail(past);
      const uint16_t flags = f.u16(at);
      const uint16_t part = f.u16(at + 2);
      at += 4;
      // Parts placed by matching points are a case the library does not
      // handle (it stops on an assertion).
      if ((flags & 2) == 0)
        return fail(said("composite glyph %u places a part by its points", unsigned(glyph)));
      // The bytes after the part's number depend on its flags: two offsets as words or bytes, then
      // one scale, two scales or a 2x2 matrix. Flags 11 (1, 2 and 8) give 4 + 2 = 6 bytes.
      int64_t size = (flags & 1) != 0 ? 4 : 2;
      if ((flags & 8) != 0) {
        size += 2;
      } else if ((flags & 64) != 0) {
        size += 4;
      } else if ((flags & 128) != 0) {
        size += 8;
      }
      if (!f.has(at, size)) return fail(past);
      at += size;
      const int64_t count = check(part, depth + 1);
      if (count < 0) return -1;
      total += count;
      // Tested after each part, so a long list of parts ends early instead of running the total
      // up.
      if (total > kMaxGlyphVertices) return fail(said("glyph %u has too many points", unsigned(glyph)));
      // Bit 32 announces another part.
      more = (flags & 32) != 0;
    }
    return total;
  }
};

// The glyph's position in a coverage table, or -1 when it is not covered. Both formats are binary
// searches over sorted entries; an empty table starts with r = -1 and finds nothing.
int32_t coverage_index(const Bytes& f, int64_t coverage, int32_t glyph) {
  const uint16_t format = f.u16(coverage);
  if (format == 1) {
    int32_t l = 0, r = int32_t(f.u16(coverage + 2)) - 1;
    while (l <= r) {
      const int32_t m = (l + r) >> 1;
      const int32_t straw = f.u16(coverage + 4 + 2 * int64_t(m));
      if (glyph < straw) {
        r = m - 1;
      } else if (glyph > straw) {
        l = m + 1;
      } else {
        return m;
      }
    }
  } else if (format == 2) {
    int32_t l = 0, r = int32_t(f.u16(coverage + 2)) - 1;
    while (l <= r) {
      const int32_t m = (l + r) >> 1;
      const int64_t range = coverage + 4 + 6 * int64_t(m);
      const int32_t start = f.u16(range), end = f.u16(range + 2);
      if (glyph < start) {
        r = m - 1;
      } else if (glyph > end) {
        l = m + 1;
      } else {
        // A range stores the index of its first glyph: range 40..49 with index 10 gives 13 for
        // glyph 43.
        return f.u16(range + 4) + glyph - start;
      }
    }
  }
  return -1;
}

// A glyph that the table does not list belongs to class 0, which is a valid class. Only an unknown
// format gives -1, and gpos_kerning answers that with no kerning.
int32_t glyph_class(const Bytes& f, int64_t table, int32_t glyph) {
  const uint16_t format = f.u16(table);
  if (format == 1) {
    const int32_t start = f.u16(table + 2), count = f.u16(table + 4);
    if (glyph >= start && glyph < start + count) return f.u16(table + 6 + 2 * int64_t(glyph - start));
    return 0;
  }
  if (format == 2) {
    int32_t l = 0, r = int32_t(f.u16(table + 2)) - 1;
    while (l <= r) {
      const int32_t m = (l + r) >> 1;
      const int64_t range = table + 4 + 6 * int64_t(m);
      const int32_t start = f.u16(range), end = f.u16(range + 2);
      if (glyph < start) {
        r = m - 1;
      } else if (glyph > end) {
        l = m + 1;
      } else {
        return f.u16(range + 4);
      }
    }
    return 0;
  }
  return -1;
}

// Asks the pair subtables in order. One that does not cover the first glyph passes the question
// on, and so does a format 1 subtable without the second glyph. A format 2 subtable that covers
// the first glyph settles it, even with 0.
int32_t gpos_kerning(const Bytes& f, const FontTables& t, int32_t first, int32_t second) {
  for (int i = 0; i < t.pair_table_count; ++i) {
    const int64_t table = t.pair_tables[i];
    const uint16_t format = f.u16(table);
    const int32_t index = coverage_index(f, table + f.u16(table + 2), first);
    if (index == -1) continue;
    // Only an x advance on the first glyph is read, as the library does.
    if (format != 1 && format != 2) return 0;
    // 4 is an x advance alone for the first glyph, and 0 is nothing for the second. The strides
    // below rest on this: four bytes for a format 1 pair, two for a format 2 value.
    if (f.u16(table + 4) != 4 || f.u16(table + 6) != 0) return 0;
    if (format == 1) {
      const int64_t set = table + f.u16(table + 10 + 2 * int64_t(index));
      if (index >= f.u16(table + 8)) return 0;
      int32_t l = 0, r = int32_t(f.u16(set)) - 1;
      while (l <= r) {
        const int32_t m = (l + r) >> 1;
        const int64_t value = set + 2 + 4 * int64_t(m);
        const int32_t straw = f.u16(value);
        if (second < straw) {
          r = m - 1;
        } else if (second > straw) {
          l = m + 1;
        } else {
          return f.s16(value + 2);
        }
      }
      continue;
    }
    const int32_t class1 = glyph_class(f, table + f.u16(table + 8), first);
    const int32_t class2 = glyph_class(f, table + f.u16(table + 10), second);
    const int32_t class1_count = f.u16(table + 12), class2_count = f.u16(table + 14);
    // Keeps the index below inside the class matrix.
    if (class1 < 0 || class1 >= class1_count || class2 < 0 || class2 >= class2_count) return 0;
    // The matrix is stored row by row, by first class. With 5 second classes, the pair (2, 3) is
    // value 13, 26 bytes into the matrix.
    return f.s16(table + 16 + 2 * (int64_t(class1) * class2_count) + 2 * int64_t(class2));
  }
  return 0;
}

int32_t kern_kerning(const Bytes& f, int64_t kern, int32_t first, int32_t second) {
  // Only the first subtable, horizontal and of format 0.
  if (f.u16(kern + 2) < 1 || f.u16(kern + 8) != 1) return 0;
  int32_t l = 0, r = int32_t(f.u16(kern + 10)) - 1;
  // With the first glyph in the high half, one comparison orders pairs as the table sorts them:
  // glyphs 36 and 57 make 0x00240039.
  const uint32_t needle = uint32_t(first) << 16 | uint32_t(second);
  while (l <= r) {
    const int32_t m = (l + r) >> 1;
    // Records are six bytes, two glyph numbers and a value; this reads both glyphs at once.
    const uint32_t straw = f.u32(kern + 18 + 6 * int64_t(m));
    if (needle < straw) {
      r = m - 1;
    } else if (needle > straw) {
      l = m + 1;
    } else {
      return f.s16(kern + 22 + 6 * int64_t(m));
    }
  }
  return 0;
}

}  // namespace

// Works from the outside in: directory, table extents, character map, metrics and outlines, then
// the kerning subtables. Later steps use offsets accepted by earlier ones, so the order matters.
// After a failure `t` may be partly filled and must not be used.
std::string check_font_tables(std::span<const uint8_t> bytes, FontTables& t) {
  const Bytes f{bytes};
  // The pair subtables are appended further down, so the count must start from zero.
  t = FontTables{};
  if (bytes.size() < kFontHeaderBytes)
    return said("%u bytes are too short for a font", unsigned(bytes.size()));
  const uint16_t count = f.u16(4);
  if (!f.has(12, 16 * int64_t(count)))
    return said("its table directory (%u tables) runs past the file's end", count);
  struct Wanted {
    const char* tag;
    uint32_t least;  // the bytes of it the library reads at fixed places
    bool required;
    Table table;
  } wanted[] = {{"cmap", 4, true, {}},  {"head", 54, true, {}}, {"hhea", 36, true, {}}, {"hmtx", 0, true, {}},
                {"loca", 0, false, {}}, {"glyf", 0, false, {}}, {"maxp", 6, false, {}}};
  for (Wanted& w : wanted) {
    // A missing optional table passes here. 'glyf' and 'loca' are then refused below with messages
    // of their own, while 'maxp' may really be absent.
    w.table = find_table(f, w.tag);
    if (w.table.offset == 0) {
      if (w.required) return std::string("it has no '") + w.tag + "' table";
      continue;
    }
    if (!f.has(w.table.offset, w.table.length) || w.table.length < w.least)
      return std::string("its '") + w.tag + "' table lies outside the file";
  }
  // These indices follow the order of the list above; the two must change together.
  const Table cmap = wanted[0].table, head = wanted[1].table, hhea = wanted[2].table, hmtx = wanted[3].table,
              loca = wanted[4].table, glyf = wanted[5].table, maxp = wanted[6].table;
  // The library's other outlines (CFF) it reads without any bounds.
  if (glyf.offset == 0) return "it has no TrueType outlines ('glyf')";
  if (loca.offset == 0) return "it has no 'loca' table";

  const uint16_t maps = f.u16(cmap.offset + 2);
  if (4 + 8 * int64_t(maps) > int64_t(cmap.length)) return "its character map's records run past the table";
  int64_t index_map = 0;
  // There is no break: when several Unicode records match, the last one wins.
  for (uint32_t i = 0; i < maps; ++i) {
    const int64_t record = cmap.offset + 4 + 8 * int64_t(i);
    const uint16_t platform = f.u16(record), encoding = f.u16(record + 2);
    if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
      index_map = int64_t(cmap.offset) + f.u32(record + 4);
  }
  if (index_map == 0) return "it has no Unicode character map";
  if (!f.has(index_map, 2)) return "its character map lies outside the file";

  t.ascender = f.s16(hhea.offset + 4);
  t.descender = f.s16(hhea.offset + 6);
  // Keeps the height between the two lines above zero.
  if (t.ascender <= t.descender) return "its ascender does not lie above its descender";
  const uint16_t long_metrics = f.u16(hhea.offset + 34);
  // Glyphs beyond the long metrics use the last one, so there must be at least one.
  if (long_metrics == 0) return "it has no horizontal metrics";

  OutlineCheck outlines;
  outlines.f = f;
  outlines.loca = loca.offset;
  outlines.glyf = glyf.offset;
  outlines.loca_format = f.u16(head.offset + 50);
  // Without 'maxp' the count is unknown and the largest is assumed; the file bounds still limit
  // what is read.
  outlines.glyphs = maxp.offset != 0 ? f.u16(maxp.offset + 4) : 0xFFFF;
  for (uint32_t code = 0; code < 256; ++code) {
    const int32_t found = find_glyph(f, index_map, code);
    // A glyph number the font cannot have is drawn as none.
    const int32_t glyph = found < 0 || found > 0xFFFF ? 0xFFFF : found;
    t.glyph[code] = uint16_t(glyph);
    // Glyphs past the long metrics share the last advance: with 3 of them, glyph 10 reads record
    // 2.
    const int64_t metric = glyph < long_metrics ? hmtx.offset + 4 * int64_t(glyph)
                                                : hmtx.offset + 4 * (int64_t(long_metrics) - 1);
    if (!f.has(metric, 2)) return said("the metrics of glyph %u lie outside the file", unsigned(glyph));
    t.advance[code] = f.s16(metric);
    if (outlines.check(glyph, 0) < 0) return outlines.problem;
  }
  t.num_glyphs = outlines.glyphs;

  t.gpos = find_table(f, "GPOS").offset;
  t.kern = find_table(f, "kern").offset;
  // For another version no subtables are listed, but t.gpos stays set, so font_pair_kerning gives
  // 0 and does not turn to 'kern'.
  if (t.gpos != 0 && f.u16(t.gpos) == 1 && f.u16(t.gpos + 2) == 0) {
    const int64_t list = int64_t(t.gpos) + f.u16(t.gpos + 8);
    const uint16_t lookups = f.u16(list);
    for (uint32_t i = 0; i < lookups && f.has(list + 2 + 2 * i, 2); ++i) {
      const int64_t lookup = list + f.u16(list + 2 + 2 * i);
      // Lookup type 2 is pair adjustment; the other types are passed over.
      if (f.u16(lookup) != 2) continue;
      const uint16_t subtables = f.u16(lookup + 4);
      for (uint32_t s = 0; s < subtables && f.has(lookup + 6 + 2 * s, 2); ++s) {
        // A full list is no fault of the font: it is accepted, with the kerning of the subtables
        // gathered so far.
        if (t.pair_table_count == FontTables::kMaxPairTables) return "";
        t.pair_tables[t.pair_table_count++] = uint32_t(lookup + f.u16(lookup + 6 + 2 * s));
      }
    }
  }
  return "";
}

// `bytes` must be the file that filled `t`, as the offsets in `t` point into it. The mere presence
// of 'GPOS' decides: a pair it lacks gives 0 even if 'kern' has a value.
int32_t font_pair_kerning(std::span<const uint8_t> bytes, const FontTables& t, uint8_t first,
                          uint8_t second) {
  const Bytes f{bytes};
  if (t.gpos != 0) return gpos_kerning(f, t, t.glyph[first], t.glyph[second]);
  if (t.kern != 0) return kern_kerning(f, t.kern, t.glyph[first], t.glyph[second]);
  return 0;
}

// FreeType faces, sized handles, the glyph atlas and text geometry.
#include "frontend/document/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rml {

// One loaded font file with the handles made from it, one per pixel size. Those handles share the
// single FT_Face, which holds one current size at a time, so code that reads scaled values first
// selects its size through sized(). The handles point back here and die with the face.
struct FontFace {
  FT_Face face = nullptr;
  String data;  // FreeType reads the file from here for the face's life
  String family;
  int weight = 400;
  bool italic = false;
  bool fallback = false;
  std::map<int, std::unique_ptr<FontFaceHandle>> sizes;
};

namespace {

constexpr int kPageSide = 1024;
constexpr int kMaxSize = 400;  // px; larger text is drawn at this size's glyphs

struct AtlasPage {
  // Four bytes a texel, zeroed so that the gaps between glyphs stay transparent.
  Vector<byte> pixels = Vector<byte>(size_t(kPageSide) * kPageSide * 4, 0);
  // Glyphs sit left to right on a shelf as tall as its tallest glyph so far; cursor_x is the next
  // free column and shelf_y the top of the current shelf.
  int shelf_y = 0, shelf_h = 0, cursor_x = 0;
  TextureHandle texture = 0;
  // Set when pixels change and cleared by atlas_texture once it has made a texture from them.
  bool dirty = true;
};

struct Fonts {
  FT_Library library = nullptr;
  Vector<std::unique_ptr<FontFace>> faces;
  Vector<std::unique_ptr<AtlasPage>> pages;
};
Fonts& fonts() {
  static Fonts f;
  return f;
}

// A place for a w x h bitmap with a texel of border, on shelves.
bool place(int w, int h, int& page, int& x, int& y) {
  Fonts& f = fonts();
  // The extra two make a one-texel gap on every side, so filtering at a glyph's edge does not pick
  // up its neighbour. A 10 x 12 bitmap takes a 12 x 14 cell.
  w += 2;
  h += 2;
  if (w > kPageSide || h > kPageSide) return false;
  // Only the newest page is tried. If the cell does not fit there, the second attempt adds an
  // empty page, where a cell that passed the size check has room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (f.pages.empty() || attempt == 1) f.pages.push_back(std::make_unique<AtlasPage>());
    AtlasPage& p = *f.pages.back();
    // The row is full: start a shelf below the tallest cell of this one. With shelf_y 0 and
    // shelf_h 14, the next shelf starts at 14.
    if (p.cursor_x + w > kPageSide) {
      p.shelf_y += p.shelf_h;
      p.shelf_h = 0;
      p.cursor_x = 0;
    }
    if (p.shelf_y + h <= kPageSide) {
      page = int(f.pages.size()) - 1;
      x = p.cursor_x + 1;
      y = p.shelf_y + 1;
      p.cursor_x += w;
      p.shelf_h = std::max(p.shelf_h, h);
      return true;
    }
  }
  return false;
}

FT_Face sized(FontFace* face, int size) {
  // The zero width tells FreeType to use the height for both directions.
  FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(size));
  return face->face;
}

}  // namespace

uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  // The result stays U+FFFD with a length of one unless a branch below accepts the sequence, so a
  // stray continuation byte or a cut-off sequence still moves i forward and the callers' loops
  // end. The caller must pass i < s.size().
  uint32_t cp = 0xFFFD;
  size_t len = 1;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9. An overlong pair such as C0 80 decodes below 0x80, so it
    // is refused and only its first byte is consumed.
    cp = (uint32_t(b0 & 0x1F) << 6) | bits(1);
    len = cp >= 0x80 ? 2 : 1;
    if (len == 1) cp = 0xFFFD;
  } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    cp = (uint32_t(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    len = 3;
  } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    cp = (uint32_t(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    len = 4;
    if (cp > 0x10FFFF) cp = 0xFFFD;
  }
  i += len;
  return cp;
}

const Glyph& FontFaceHandle::glyph(uint32_t cp) {
  // Glyphs are cached per handle, including those that failed to load. Map nodes do not move, so a
  // returned reference outlives later insertions.
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  // The face's own glyph, else the first fallback face (then any face) that has one.
  FontFace* source = face_;
  if (FT_Get_Char_Index(face_->face, cp) == 0) {
    // Pass 0 looks only at faces marked as fallback, pass 1 at every other face. If neither has
    // the character, source stays the handle's own face and index 0 draws its missing-glyph shape.
    for (int pass = 0; pass < 2 && source == face_; ++pass)
      for (const auto& f : fonts().faces)
        if ((pass == 1 || f->fallback) && f.get() != face_ && FT_Get_Char_Index(f->face, cp) != 0) {
          source = f.get();
          break;
        }
  }
  // A borrowed face must be set to this handle's size too, or the glyph would come out at whatever
  // size was last used on it.
  FT_Face face = sized(source, size_);
  const FT_UInt index = FT_Get_Char_Index(face, cp);
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    // FreeType gives the advance in 1/64 pixel: 640 means 10 pixels.
    g.advance = float(slot->advance.x) / 64.0f;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY &&
        place(int(bm.width), int(bm.rows), g.page, g.x, g.y)) {
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(bm.width);
      g.height = int(bm.rows);
      AtlasPage& page = *fonts().pages[size_t(g.page)];
      for (int row = 0; row < g.height; ++row)
        for (int col = 0; col < g.width; ++col) {
          // White with the coverage as alpha, premultiplied.
          const byte a = bm.buffer[size_t(row) * size_t(std::abs(bm.pitch)) + size_t(col)];
          byte* texel = &page.pixels[(size_t(g.y + row) * kPageSide + size_t(g.x + col)) * 4];
          texel[0] = texel[1] = texel[2] = texel[3] = a;
        }
      page.dirty = true;
    } else {
      // Nothing to draw or no room in the atlas, but the advance is kept, so a space still moves
      // the pen.
      g.page = -1;
    }
  }
  if (source != face_) sized(face_, size_);
  return glyphs_.emplace(cp, g).first->second;
}

float FontFaceHandle::kerning(uint32_t left, uint32_t right) {
  if (!FT_HAS_KERNING(face_->face)) return 0.0f;
  // The shared face may have been left at another handle's size, which would scale the kerning
  // wrongly.
  FT_Face face = sized(face_, size_);
  FT_Vector delta{};
  if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT,
                     &delta) != 0)
    return 0.0f;
  return float(delta.x) / 64.0f;
}

float FontFaceHandle::measure(std::string_view s) {
  float width = 0.0f;
  // Zero stands for "no previous character", so the first one is not kerned. append_text steps in
  // the same way, which keeps measured and drawn widths equal.
  uint32_t prev = 0;
  for (size_t i = 0; i < s.size();) {
    const uint32_t cp = next_code_point(s, i);
    if (prev != 0) width += kerning(prev, cp);
    width += glyph(cp).advance;
    prev = cp;
  }
  return width;
}

FontFaceHandle* find_font(const String& family, int weight, bool italic, float size_px) {
  Fonts& f = fonts();
  if (f.faces.empty()) return nullptr;
  FontFace* best = nullptr;
  int best_score = 1 << 30;
  for (const auto& face : f.faces) {
    // Family outweighs slant and slant outweighs weight. Asking for 700 italic, a 400 italic of
    // the family scores 300 and beats its upright 700 at 4096. Equal scores keep the face loaded
    // first.
    int score = (face->family == family ? 0 : 1 << 20) + (face->italic == italic ? 0 : 1 << 12) +
                std::abs(face->weight - weight);
    if (score < best_score) best_score = score, best = face.get();
  }
  // Sizes are rounded to whole pixels, so 15.6 and 16.2 share the handle for 16.
  const int size = std::clamp(int(std::lround(size_px)), 1, kMaxSize);
  auto& slot = best->sizes[size];
  if (!slot) {
    slot = std::make_unique<FontFaceHandle>(best, size);
    FT_Face face = sized(best, size);
    const FT_Size_Metrics& m = face->size->metrics;
    slot->ascent_ = float(m.ascender) / 64.0f;
    // FreeType's descender is negative below the baseline; the handle stores it as a positive
    // distance.
    slot->descent_ = -float(m.descender) / 64.0f;
    slot->line_height_ = float(m.height) / 64.0f;
    // An estimate that stands if the letter x cannot be loaded.
    slot->x_height_ = slot->ascent_ * 0.5f;
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0)
      slot->x_height_ = float(face->glyph->metrics.height) / 64.0f;
  }
  return slot.get();
}

void append_text(FontFaceHandle& font, std::string_view s, Vector2f baseline, ColourbPremultiplied colour,
                 TextGeometry& out) {
  float x = baseline.x;
  uint32_t prev = 0;
  for (size_t i = 0; i < s.size();) {
    const uint32_t cp = next_code_point(s, i);
    if (prev != 0) x += font.kerning(prev, cp);
    prev = cp;
    const Glyph& g = font.glyph(cp);
    if (g.page >= 0) {
      TextGeometry::Page& page = out.pages[g.page];
      // Only the drawn position is rounded to whole pixels, to keep glyphs sharp. The pen x keeps
      // its fraction, so rounding errors do not add up along the text.
      const float x0 = std::round(x) + float(g.left), y0 = std::round(baseline.y) - float(g.top);
      const float x1 = x0 + float(g.width), y1 = y0 + float(g.height);
      const float inv = 1.0f / float(kPageSide);
      // The texture coordinates cover the bitmap without its border: x 1 and width 10 give 1/1024
      // to 11/1024.
      const float u0 = float(g.x) * inv, v0 = float(g.y) * inv;
      const float u1 = float(g.x + g.width) * inv, v1 = float(g.y + g.height) * inv;
      // Indices are relative to this page's own vertex list, so a second quad starts at 4 and uses
      // 4, 5, 6 and 4, 6, 7.
      const int base = int(page.vertices.size());
      page.vertices.push_back({{x0, y0}, colour, {u0, v0}});
      page.vertices.push_back({{x1, y0}, colour, {u1, v0}});
      page.vertices.push_back({{x1, y1}, colour, {u1, v1}});
      page.vertices.push_back({{x0, y1}, colour, {u0, v1}});
      for (int k : {0, 1, 2, 0, 2, 3}) page.indices.push_back(base + k);
    }
    x += g.advance;
  }
}

TextureHandle atlas_texture(int index) {
  Fonts& f = fonts();
  if (index < 0 || size_t(index) >= f.pages.size()) return 0;
  AtlasPage& page = *f.pages[size_t(index)];
  RenderInterface* ri = GetRenderInterface();
  // The whole page is uploaded again, and the old handle is released first. A handle kept from an
  // earlier call may therefore be dead once new glyphs arrive; ask again when drawing.
  if (ri != nullptr && page.dirty) {
    if (page.texture != 0) ri->ReleaseTexture(page.texture);
    page.texture = ri->GenerateTexture(page.pixels, {kPageSide, kPageSide});
    page.dirty = false;
  }
  return page.texture;
}

void release_fonts() {
  Fonts& f = fonts();
  RenderInterface* ri = GetRenderInterface();
  for (const auto& page : f.pages)
    if (page->texture != 0 && ri != nullptr) ri->ReleaseTexture(page->texture);
  f.pages.clear();
  // FreeType still reads the face's data while closing it, so faces are closed before the vector
  // frees their bytes, and the library goes last. Every FontFaceHandle pointer is invalid
  // afterwards.
  for (const auto& face : f.faces) FT_Done_Face(face->face);
  f.faces.clear();
  if (f.library != nullptr) FT_Done_FreeType(f.library);
  // Null lets start_freetype start the library again for a later load.
  f.library = nullptr;
}

namespace {

// A face from `face->data`; `name` is what a message calls it.
bool add_face(std::unique_ptr<FontFace> face, const String& name, bool fallback, Style::FontWeight weight,
              const FaceAs* as) {
  Fonts& f = fonts();
  if (face->data.empty()) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from %s: the file is empty", name.c_str());
    return false;
  }
  // FreeType does not copy the bytes. They stay put because the FontFace is held by pointer, so
  // growing the faces vector does not move its data.
  if (FT_New_Memory_Face(f.library, reinterpret_cast<const FT_Byte*>(face->data.data()),
                         FT_Long(face->data.size()), 0, &face->face) != 0 ||
      !FT_IS_SCALABLE(face->face)) {
    // A bitmap-only font opens successfully and is then refused, so it has to be closed here.
    if (face->face != nullptr) FT_Done_Face(face->face);
    Log::Message(Log::LT_ERROR, "Failed to load font face from %s: not a font FreeType can scale",
                 name.c_str());
    return false;
  }
  FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
  face->family = face->face->family_name != nullptr ? face->face->family_name : "";
  face->italic = (face->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  face->weight = (face->face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
  // The weight class in the font's OS/2 table is finer than the bold flag and replaces it when it
  // lies in 100 to 1000.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->face, FT_SFNT_OS2));
      os2 != nullptr && os2->usWeightClass >= 100 && os2->usWeightClass <= 1000)
    face->weight = os2->usWeightClass;
  if (as != nullptr) {
    face->family = as->family;
    face->italic = as->italic;
  }
  // Families are stored in lower case, and find_font compares exactly, so its caller has to pass a
  // lower-case name.
  for (char& c : face->family) c = char(std::tolower(static_cast<unsigned char>(c)));
  // An explicit weight overrides what the font says about itself.
  if (weight != Style::FontWeight::Auto) face->weight = int(weight);
  face->fallback = fallback;
  f.faces.push_back(std::move(face));
  return true;
}

bool start_freetype() {
  Fonts& f = fonts();
  if (f.library == nullptr && FT_Init_FreeType(&f.library) != 0) {
    Log::Message(Log::LT_ERROR, "Failed to start FreeType");
    return false;
  }
  return true;
}

}  // namespace

bool load_font_face_file(const String& path, bool fallback, Style::FontWeight weight) {
  if (!start_freetype()) return false;
  auto face = std::make_unique<FontFace>();
  FileInterface* files = GetFileInterface();
  // A file that does not open is reported by the file interface.
  if (files == nullptr || !files->LoadFile(path, face->data)) return false;
  return add_face(std::move(face), path, fallback, weight, nullptr);
}

bool load_font_face_data(Span<const byte> data, const FaceAs& as, bool fallback, Style::FontWeight weight) {
  if (!start_freetype()) return false;
  auto face = std::make_unique<FontFace>();
  // The copy lets the caller free its buffer as soon as this returns.
  face->data.assign(reinterpret_cast<const char*>(data.data()), data.size());
  return add_face(std::move(face), "memory (" + as.family + ")", fallback, weight, &as);
}

}  // namespace Rml

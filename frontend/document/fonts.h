// The document layer's fonts: faces loaded with FreeType, sized handles with
// their metrics, glyphs rasterised on first use into shared atlas pages that
// become render-interface textures, and the geometry of a run of text.
// Private to frontend/document/.
#pragma once

#include "frontend/document/rml.h"

#include <string_view>

namespace Rml {

struct FontFace;

struct Glyph {
  float advance = 0.0f;
  int left = 0, top = 0;  // bitmap offset from the pen, y up
  int width = 0, height = 0;
  int page = -1;  // atlas page; -1: nothing to draw (a space)
  int x = 0, y = 0;
};

class FontFaceHandle {
 public:
  FontFaceHandle(FontFace* face, int size) : face_(face), size_(size) {}
  float ascent() const { return ascent_; }
  float descent() const { return descent_; }  // positive, below the baseline
  float line_height() const { return line_height_; }
  float x_height() const { return x_height_; }
  int size() const { return size_; }
  const Glyph& glyph(uint32_t code_point);
  float kerning(uint32_t left, uint32_t right);
  float measure(std::string_view utf8);

  FontFace* face_;
  int size_;
  float ascent_ = 0, descent_ = 0, line_height_ = 0, x_height_ = 0;
  std::map<uint32_t, Glyph> glyphs_;
};

// The geometry of text, one list per atlas page.
struct TextGeometry {
  struct Page {
    Vector<Vertex> vertices;
    Vector<int> indices;
  };
  std::map<int, Page> pages;
};

// Null when no face is loaded at all.
FontFaceHandle* find_font(const String& family, int weight, bool italic, float size_px);
void append_text(FontFaceHandle& font, std::string_view utf8, Vector2f baseline, ColourbPremultiplied colour,
                 TextGeometry& out);
// The render-interface texture of an atlas page, made or remade when glyphs
// were added since.
TextureHandle atlas_texture(int page);
// Releases every face, handle and atlas texture.
void release_fonts();
bool load_font_face_file(const String& path, bool fallback, Style::FontWeight weight);
// A face from bytes (copied) under another family and style than its own.
struct FaceAs {
  String family;
  bool italic = false;
};
bool load_font_face_data(Span<const byte> data, const FaceAs& as, bool fallback, Style::FontWeight weight);

// The next code point of UTF-8 text at `i` (moved past it); malformed bytes
// give U+FFFD one byte at a time.
uint32_t next_code_point(std::string_view s, size_t& i);

}  // namespace Rml

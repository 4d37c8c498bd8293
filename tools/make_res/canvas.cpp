// Shapes by signed distance, their painting, and the dot font.
#include "tools/make_res/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace make_res {
namespace {

// Builds shapes as closures that return a point's signed distance from an edge, and paints them
// into a canvas of floats. Combinators such as united and cut take other shapes by value, so the
// result owns its parts and can outlive the call that made it. Canvas::fill samples a shape once
// at each pixel's centre, turns the distance into coverage and blends the colour over what is
// there, so the order of the fills decides what ends up on top. Labels become one such shape and
// go through fill too, and rgba turns the floats into bytes.
constexpr float kPi = 3.14159265358979f;

// Rows from the top, the leftmost dot in the highest of five bits.
struct DotLetter {
  char letter;
  std::array<uint8_t, 7> rows;
};
constexpr DotLetter kDotFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// Null means the font lacks the character, as with a space or a lower-case letter. label then
// draws nothing but still leaves the letter's six columns free.
const DotLetter* dot_letter(char c) {
  for (const DotLetter& d : kDotFont)
    if (d.letter == c) return &d;
  return nullptr;
}

float length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

Colour hex(uint32_t rgb, float alpha) {
  return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
          alpha};
}

Shape circle(float cx, float cy, float r) {
  return [=](float x, float y) { return length(x - cx, y - cy) - r; };
}

Shape ring(float cx, float cy, float r, float width) {
  // r runs along the middle of the band: radius 113 and width 9 cover 108.5 to 117.5.
  return [=](float x, float y) { return std::fabs(length(x - cx, y - cy) - r) - width / 2; };
}

Shape box(float cx, float cy, float half_w, float half_h, float radius) {
  return [=](float x, float y) {
    // The half sizes include the rounding, so the radius is taken off here and given back by the
    // last subtraction. With half sizes of 10 and radius 3, a point 12 to the right of the centre
    // has qx 5 and qy -7, and its distance is 5 + 0 - 3 = 2.
    const float qx = std::fabs(x - cx) - half_w + radius, qy = std::fabs(y - cy) - half_h + radius;
    return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Shape capsule(float ax, float ay, float bx, float by, float r) {
  return [=](float x, float y) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float dd = dx * dx + dy * dy;
    // The nearest point of the segment, as a fraction held to its ends, which is what rounds them.
    // Equal end points would divide by zero, so they take 0 and the capsule becomes a circle.
    const float t = dd > 0 ? std::clamp((px * dx + py * dy) / dd, 0.0f, 1.0f) : 0.0f;
    return length(px - dx * t, py - dy * t) - r;
  };
}

Shape polygon(std::vector<float> xy) {
  // The corners turned one way, so that every edge's outside is on its left.
  const size_t n = xy.size() / 2;
  // Twice the signed area, of which only the sign matters. Reversing the corners flips it and
  // leaves the outline as it was.
  float area = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
  }
  if (area < 0) {
    for (size_t i = 0; i < n / 2; ++i) {
      std::swap(xy[2 * i], xy[2 * (n - 1 - i)]);
      std::swap(xy[2 * i + 1], xy[2 * (n - 1 - i) + 1]);
    }
  }
  return [xy, n](float x, float y) {
    // The largest edge distance wins, so a point is inside only when it is inside every edge,
    // which holds for convex polygons alone.
    float d = -1e9f;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
      const float len = length(ex, ey);
      // Two equal corners in a row make an edge without direction, and its length would be a zero
      // divisor.
      if (len == 0) continue;
      // Negative on the inner side of the edge.
      d = std::max(d, ((x - xy[2 * i]) * ey - (y - xy[2 * i + 1]) * ex) / len);
    }
    return d;
  };
}

Shape arc(float cx, float cy, float r, float width, float from, float to) {
  const float a0 = from * kPi / 180, a1 = to * kPi / 180;
  // Centres of the round ends. The minus turns the angle's upward y into the canvas's downward
  // one, so 90 degrees lies above the centre.
  const float x0 = cx + r * std::cos(a0), y0 = cy - r * std::sin(a0);
  const float x1 = cx + r * std::cos(a1), y1 = cy - r * std::sin(a1);
  return [=](float x, float y) {
    // atan2 gives -180 to 180 degrees, and whole turns are added until the angle reaches the
    // start, so one comparison settles whether it is in the sweep. For an arc from 228 to 312, a
    // point straight below has -90, becomes 270 and is in. Angles are only raised, so `from` must
    // be at least -180 and `to` no less than `from`.
    float a = std::atan2(cy - y, x - cx);
    while (a < a0) a += 2 * kPi;
    if (a <= a1) return std::fabs(length(x - cx, y - cy) - r) - width / 2;
    return std::min(length(x - x0, y - y0), length(x - x1, y - y1)) - width / 2;
  };
}

Shape united(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape cut(Shape a, Shape by) {
  // Negating the second distance swaps its inside and outside, so the larger value is negative
  // only within a and beyond by.
  return [a = std::move(a), by = std::move(by)](float x, float y) { return std::max(a(x, y), -by(x, y)); };
}

Shape outline(Shape a, float width) {
  // The band lies wholly inside the edge, so an outline never grows its shape: with width 4,
  // distances from -4 to 0 are covered and -2 is the middle.
  return [a = std::move(a), width](float x, float y) { return std::fabs(a(x, y) + width / 2) - width / 2; };
}

Shape moved(Shape a, float dx, float dy) {
  return [a = std::move(a), dx, dy](float x, float y) { return a(x - dx, y - dy); };
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), premultiplied_(size_t(width) * size_t(height) * 4, 0.0f) {}

void Canvas::fill(const Shape& shape, Colour colour) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Coverage from the distance at the pixel's centre: a one-pixel ramp.
      const float cover = std::clamp(0.5f - shape(float(x) + 0.5f, float(y) + 0.5f), 0.0f, 1.0f);
      if (cover <= 0) continue;
      // Colours are stored already multiplied by alpha, which keeps blending to one formula for
      // all four channels. Opaque white at half coverage on an empty pixel stores 0.5 in each.
      const float a = colour.a * cover;
      float* p = &premultiplied_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
      p[0] = colour.r * a + p[0] * (1 - a);
      p[1] = colour.g * a + p[1] * (1 - a);
      p[2] = colour.b * a + p[2] * (1 - a);
      p[3] = a + p[3] * (1 - a);
    }
}

float Canvas::fitting_cell(std::string_view text, float width, float height, float largest) {
  // Five dots a letter and one of gap, without the gap after the last: two letters take 11
  // columns.
  const float columns = float(text.size() * 6 - 1);
  return std::min({largest, width / columns, height / 7.0f});
}

void Canvas::label(std::string_view text, float cx, float cy, float cell, Colour colour) {
  // With no letters the unsigned column count below would wrap round.
  if (text.empty()) return;
  const float left = cx - cell * float(text.size() * 6 - 1) / 2, top = cy - cell * 3.5f;
  std::vector<std::pair<float, float>> dots;  // centres
  for (size_t i = 0; i < text.size(); ++i) {
    const DotLetter* letter = dot_letter(text[i]);
    if (letter == nullptr) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if ((letter->rows[size_t(row)] >> (4 - col)) & 1)
          dots.emplace_back(left + cell * (float(i * 6 + size_t(col)) + 0.5f),
                            top + cell * (float(row) + 0.5f));
  }
  // Each dot a little larger than its cell, so that neighbours merge into
  // one stroke with no seam.
  const float half = cell * 0.5f + 0.4f, radius = std::min(cell * 0.25f, 1.2f);
  // One fill for the whole text, so where neighbouring dots overlap the colour is blended once and
  // not twice. Capturing by reference works because fill has finished with the shape before label
  // returns.
  fill(
      [&](float x, float y) {
        float d = 1e9f;
        for (const auto& [dx, dy] : dots) {
          // Skips dots too far off to matter. A pixel near none of them keeps the huge distance
          // and gets no coverage.
          if (std::fabs(x - dx) > cell * 2 || std::fabs(y - dy) > cell * 2) continue;
          d = std::min(d, box(dx, dy, half, half, radius)(x, y));
        }
        return d;
      },
      colour);
}

std::vector<uint8_t> Canvas::rgba() const {
  std::vector<uint8_t> out(premultiplied_.size());
  for (size_t i = 0; i < premultiplied_.size(); i += 4) {
    const float a = premultiplied_[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Division undoes the stored multiplication. An untouched pixel has alpha 0 and comes out as
      // transparent black.
      const float straight = a > 0 ? premultiplied_[i + c] / a : 0.0f;
      out[i + c] = uint8_t(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255.0f));
    }
    out[i + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

}  // namespace make_res

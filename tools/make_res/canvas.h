// make-res's drawing: a picture in straight-alpha RGBA painted with shapes
// given by their signed distance in pixels (negative inside), each edge
// smoothed over one pixel, and labels in a dot font of its own (5 x 7
// cells) whose cells merge into strokes. Deterministic: the same calls give
// the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace make_res {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};
// 0xRRGGBB, opaque.
Colour hex(uint32_t rgb, float alpha = 1.0f);

// A shape: the signed distance of a point from its edge, in pixels.
using Shape = std::function<float(float x, float y)>;

Shape circle(float cx, float cy, float r);
Shape ring(float cx, float cy, float r, float width);
Shape box(float cx, float cy, float half_w, float half_h, float radius);
Shape capsule(float ax, float ay, float bx, float by, float r);
// A convex polygon, its corners in either turning order.
Shape polygon(std::vector<float> xy);
// The ring from angle `from` to `to` (degrees, counter-clockwise from the
// right, y up), with round ends.
Shape arc(float cx, float cy, float r, float width, float from, float to);
Shape united(Shape a, Shape b);
Shape cut(Shape a, Shape by);
// The band `width` wide along the shape's edge.
Shape outline(Shape a, float width);
Shape moved(Shape a, float dx, float dy);

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  // Paints the colour over what is there where the shape covers.
  void fill(const Shape& shape, Colour colour);
  // Text in the dot font centred on (cx, cy), `cell` pixels a dot; letters
  // the font lacks are left out.
  void label(std::string_view text, float cx, float cy, float cell, Colour colour);
  // The dot size at which the text fits a box.
  static float fitting_cell(std::string_view text, float width, float height, float largest);
  // Straight-alpha RGBA8, rows from the top.
  std::vector<uint8_t> rgba() const;

 private:
  int width_, height_;
  std::vector<float> premultiplied_;  // r, g, b, a per pixel
};

}  // namespace make_res

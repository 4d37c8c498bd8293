// The SMAA lookup textures from the method's definitions. The arithmetic is
// double precision; a texel is the area times 255, rounded.
#include "tools/smaa_lookups/smaa_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace smaa_lookups {

namespace {

struct Point {
  double x;
  double y;  // across the edge line, in pixels: above it positive
};

// The area between the segment p1 -> p2 and the edge line (y = 0) over the
// pixel [x, x + 1], split into the part under the line and the part over
// it; nothing where the pixel and the segment do not meet.
Area area_under(Point p1, Point p2, double x) {
  const double x1 = x, x2 = x + 1.0;
  const bool meets = (x1 >= p1.x && x1 < p2.x) || (x2 > p1.x && x2 <= p2.x);
  if (!meets) return {};
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double y1 = p1.y + dy * (x1 - p1.x) / dx;
  const double y2 = p1.y + dy * (x2 - p1.x) / dx;
  Area area;
  if (std::signbit(y1) == std::signbit(y2) || std::abs(y1) < 1e-4 || std::abs(y2) < 1e-4) {
    // One trapezoid (or triangle) on one side.
    const double a = (y1 + y2) / 2.0;
    (a < 0.0 ? area.below : area.above) = std::abs(a);
    return area;
  }
  // The segment crosses the edge line inside the pixel: a triangle on each
  // side, each counted where it lies on the segment.
  const double crossing = p1.x - p1.y * dx / dy;
  const double part = crossing - std::floor(crossing);
  const double a1 = crossing > p1.x ? y1 * part / 2.0 : 0.0;
  const double a2 = crossing < p2.x ? y2 * (1.0 - part) / 2.0 : 0.0;
  for (const double a : {a1, a2}) (a < 0.0 ? area.below : area.above) += std::abs(a);
  return area;
}

Area operator+(const Area& a, const Area& b) { return {a.below + b.below, a.above + b.above}; }
Area operator*(const Area& a, double k) { return {a.below * k, a.above * k}; }

// A short U shape (both ends bending the same way) would cut deep into the
// pixels by its two halves' areas alone; up to 32 pixels long its areas
// are eased towards sqrt(2 a) / 2, the area of a shallower shape.
constexpr double kSmoothLength = 32.0;
Area smooth_area(double length, const Area& a1, const Area& a2) {
  const auto ease = [](double a, double p) { return std::sqrt(2.0 * a) * 0.5 * (1.0 - p) + a * p; };
  const double p = std::clamp(length / kSmoothLength, 0.0, 1.0);
  return {ease(a1.below, p) + ease(a2.below, p), ease(a1.above, p) + ease(a2.above, p)};
}

bool bends_down(Crossing c) { return c == kBelow; }
bool bends_up(Crossing c) { return c == kAbove; }

}  // namespace

Area ortho_area(Crossing left_end, Crossing right_end, double left, double right, double offset) {
  // The line runs from its left end (x 0) to its right end (x d); a bend
  // at an end starts the redrawn edge half a pixel above (up) or below
  // (down) the line, at the end's crossing edge, and the edge reaches the
  // line in the middle when only one end bends, or runs straight across
  // when the ends bend opposite ways. A crossing edge through the line at
  // one end (both) takes the sense opposite to the other end's; through it
  // at both ends, or at neither, there is nothing to redraw.
  const double d = left + right + 1.0;
  const double up = 0.5 + offset, down = -0.5 + offset;
  const Point start_up{0.0, up}, start_down{0.0, down}, middle{d / 2.0, 0.0}, end_up{d, up},
      end_down{d, down};
  const auto across = [&](Point a, Point b) {
    // With an offset the Z shape is blended with the two L shapes it is
    // made of, which the pixels near each end see when the search does not
    // reach the other end: no seam between the two.
    if (offset != 0.0)
      return (area_under(a, b, left) + area_under(a, middle, left) + area_under(middle, b, left)) * 0.5;
    return area_under(a, b, left);
  };
  Crossing l = left_end, r = right_end;
  if (l == kBoth && (r == kAbove || r == kBelow)) l = r == kAbove ? kBelow : kAbove;
  if (r == kBoth && (l == kAbove || l == kBelow)) r = l == kAbove ? kBelow : kAbove;
  if ((l == kNone || l == kBoth) && (r == kNone || r == kBoth)) return {};
  // An L shape: only the end the pixel is nearer to bends (the line is not
  // filtered from the other half, so that it meets the straight line).
  if (r == kNone || r == kBoth) {
    if (left > right) return {};
    return area_under(bends_up(l) ? start_up : start_down, middle, left);
  }
  if (l == kNone || l == kBoth) {
    if (left < right) return {};
    return area_under(middle, bends_up(r) ? end_up : end_down, left);
  }
  if (bends_down(l) && bends_down(r))
    return smooth_area(d, area_under(start_down, middle, left), area_under(middle, end_down, left));
  if (bends_up(l) && bends_up(r))
    return smooth_area(d, area_under(start_up, middle, left), area_under(middle, end_up, left));
  if (bends_up(l)) {
    // Up at the left, down at the right (a Z); an end that a crossing edge
    // goes through makes it a plain one.
    if (left_end == kBoth || right_end == kBoth) return area_under(start_up, end_down, left);
    return across(start_up, end_down);
  }
  if (left_end == kBoth || right_end == kBoth) return area_under(start_down, end_up, left);
  return across(start_down, end_up);
}

std::vector<uint8_t> area_texture() {
  std::vector<uint8_t> texels(size_t(kAreaWidth) * kAreaHeight * 2, 0);
  static constexpr Crossing kCrossings[] = {kNone, kAbove, kBelow, kBoth};
  for (int sub = 0; sub < 7; ++sub) {
    for (const Crossing l : kCrossings) {
      for (const Crossing r : kCrossings) {
        for (int j = 0; j < kOrthoCell; ++j) {
          for (int i = 0; i < kOrthoCell; ++i) {
            // The distances grow with the square of the texel: the shader
            // looks a line up by the square roots of its distances.
            const Area a = ortho_area(l, r, double(i) * i, double(j) * j, kOrthoOffsets[sub]);
            const int x = kOrthoCell * int(l) + i;
            const int y = sub * kSubtextureRows + kOrthoCell * int(r) + j;
            uint8_t* texel = &texels[(size_t(y) * kAreaWidth + size_t(x)) * 2];
            texel[0] = uint8_t(std::lround(std::clamp(a.below, 0.0, 1.0) * 255.0));
            texel[1] = uint8_t(std::lround(std::clamp(a.above, 0.0, 1.0) * 255.0));
          }
        }
      }
    }
  }
  return texels;
}

namespace {

// Four edges read at once: the bilinear fetch a quarter texel left of and
// an eighth above the pixel's centre mixes the pixel (e[3]), its left
// neighbour (e[2]) and the two above them (e[1], e[0]). In 32nds the mix is
// e0 + 3 e1 + 7 e2 + 21 e3, the same for no two sets of edges.
using Edges = std::array<int, 4>;
int fetched_32nds(const Edges& e) { return e[0] + 3 * e[1] + 7 * e[2] + 21 * e[3]; }

// How many of the two pixels the last fetch read the line still covers,
// searching left: the pixel itself when it has the line's edge, and its
// left neighbour too when that has it and no crossing edge stands between
// them.
int delta_left(const Edges& left, const Edges& top) {
  int d = 0;
  if (top[3] == 1) ++d;
  if (d == 1 && top[2] == 1 && left[1] != 1 && left[3] != 1) ++d;
  return d;
}

// Searching right the fetch reads the next pixel (e[3], e[1]) and the one
// after it (e[2], e[0]): each counts when it has the line's edge and no
// crossing edge on its left side.
int delta_right(const Edges& left, const Edges& top) {
  int d = 0;
  if (top[3] == 1 && left[1] != 1 && left[3] != 1) ++d;
  if (d == 1 && top[2] == 1 && left[0] != 1 && left[2] != 1) ++d;
  return d;
}

}  // namespace

std::vector<uint8_t> search_texture() {
  // The fetched value (in 32nds) -> the edges it came from.
  std::array<int, 33> edges_of;
  edges_of.fill(-1);
  for (int set = 0; set < 16; ++set) {
    const Edges e{set & 1, (set >> 1) & 1, (set >> 2) & 1, (set >> 3) & 1};
    edges_of[size_t(fetched_32nds(e))] = set;
  }
  const auto edges = [](int set) { return Edges{set & 1, (set >> 1) & 1, (set >> 2) & 1, (set >> 3) & 1}; };
  // Laid out 66 x 33: the left edges' fetch across (the left search's
  // columns, then the right search's from 33), the top edges' fetch down;
  // the shader reads the rows of a top-edge fetch above 16/32 (a search
  // goes on only while both pixels have the line's edge), kept upside down,
  // and the first 64 columns.
  std::vector<uint8_t> texels(size_t(kSearchWidth) * kSearchHeight, 0);
  for (int y = 17; y <= 32; ++y) {
    for (int x = 0; x < kSearchWidth; ++x) {
      const int left_32nds = x < 33 ? x : x - 33;
      const int left = edges_of[size_t(left_32nds)], top = edges_of[size_t(y)];
      if (left < 0 || top < 0) continue;
      const int d = x < 33 ? delta_left(edges(left), edges(top)) : delta_right(edges(left), edges(top));
      texels[size_t(32 - y) * kSearchWidth + size_t(x)] = uint8_t(127 * d);
    }
  }
  return texels;
}

std::vector<uint8_t> run_length(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> runs;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    while (i + n < bytes.size() && n < 255 && bytes[i + n] == bytes[i]) ++n;
    runs.push_back(uint8_t(n));
    runs.push_back(bytes[i]);
    i += n;
  }
  return runs;
}

}  // namespace smaa_lookups

// The drawing of boxes, borders, decorators, pictures and text, in paint
// order, with the clip stack (scissor for square boxes, the clip mask for
// rounded ones) and a layer for every element with an opacity below 1 or a
// filter.
#include "frontend/document/paint.h"

#include "frontend/document/fonts.h"
#include "frontend/document/layout.h"
#include "frontend/document/style.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// Draws a laid-out document through the render interface and finds the element under a point, both
// from the boxes, fragments and text runs that layout left on each element. Painter walks the tree
// from the document: an element's own box and picture first, then its children inside its clip,
// then the composite of its layer if it has one. The hit test walks the same order backwards, so a
// change to the paint order needs the same change there. Shapes are built as short-lived meshes
// that are compiled, drawn and released at once, while textures stay in a cache shared by path
// until it is released.
struct Textures {
  std::map<String, std::pair<TextureHandle, Vector2i>> by_path;
};
Textures& textures() {
  static Textures t;
  return t;
}

bool is_text(const Element& e) { return e.GetTagName() == "#text"; }
// Dereferences the style without a check, so call it only on an element that has one; shown() is
// the usual guard.
const ComputedStyle& cs(const Element& e) { return *e.style(); }
// An element without a style counts as hidden. A text node has no display test of its own: it is
// reached only through a parent that was shown.
bool shown(const Element& e) {
  return e.style() != nullptr && (is_text(e) || cs(e).keyword(Prop::Display) != kNone);
}

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

// Layout keeps the content size, so padding and border are added back. Sides run top, right,
// bottom, left, hence 1 and 3 for the width and 0 and 2 for the height: content 100 by 20 with
// padding 5 and border 1 gives 112 by 32.
Box border_box(const Element& e) {
  const Element::Layout& l = e.layout();
  return {l.absolute.x, l.absolute.y, l.content.x + l.padding[1] + l.padding[3] + l.border[1] + l.border[3],
          l.content.y + l.padding[0] + l.padding[2] + l.border[0] + l.border[2]};
}
Box padding_box(const Element& e) {
  const Element::Layout& l = e.layout();
  const Box b = border_box(e);
  return {b.x + l.border[3], b.y + l.border[0], b.w - l.border[1] - l.border[3],
          b.h - l.border[0] - l.border[2]};
}
Box content_box(const Element& e) {
  const Element::Layout& l = e.layout();
  const Box p = padding_box(e);
  return {p.x + l.padding[3], p.y + l.padding[0], l.content.x, l.content.y};
}

// The four corner radii of a box (top-left, top-right, bottom-right,
// bottom-left), scaled down together when they do not fit.
std::array<float, 4> radii(const Element& e, const Box& b) {
  // Percentages resolve against the shorter side of the box, and negative results become 0.
  std::array<float, 4> r{};
  for (int i = 0; i < 4; ++i)
    r[size_t(i)] =
        std::max(0.0f, resolve_length(cs(e).values[size_t(Prop::BorderTopLeftRadius) + size_t(i)].length,
                                      std::min(b.w, b.h), e, 0.0f));
  // One factor for all four corners keeps their proportions. In a box 100 by 40 with radii of 30,
  // the left pair needs 60 of 40, so the scale is 2/3 and each radius becomes 20.
  float scale = 1.0f;
  if (r[0] + r[1] > b.w) scale = std::min(scale, b.w / (r[0] + r[1]));
  if (r[3] + r[2] > b.w) scale = std::min(scale, b.w / (r[3] + r[2]));
  if (r[0] + r[3] > b.h) scale = std::min(scale, b.h / (r[0] + r[3]));
  if (r[1] + r[2] > b.h) scale = std::min(scale, b.h / (r[1] + r[2]));
  for (float& v : r) v = std::max(0.0f, v * scale);
  return r;
}
bool rounded(const std::array<float, 4>& r) { return r[0] > 0 || r[1] > 0 || r[2] > 0 || r[3] > 0; }

// Segments in each corner's arc; an arc has one point more than this, so an outline always has 4 *
// 9 = 36 points.
constexpr int kCornerSteps = 8;

// The outline of a rounded box, clockwise from the top-left corner's top.
Vector<Vector2f> outline(const Box& b, const std::array<float, 4>& r) {
  // A corner of radius 0 still yields its nine points, all in one place. The border ring depends
  // on this: it pairs two outlines point by point.
  Vector<Vector2f> pts;
  const Vector2f centres[4] = {{b.x + r[0], b.y + r[0]},
                               {b.x + b.w - r[1], b.y + r[1]},
                               {b.x + b.w - r[2], b.y + b.h - r[2]},
                               {b.x + r[3], b.y + b.h - r[3]}};
  for (int c = 0; c < 4; ++c) {
    // The first arc starts at angle pi, on the left edge, and each next corner starts a quarter
    // turn later. Since y grows downwards, rising angles run clockwise on screen.
    const float start = 3.14159265f * (1.0f + 0.5f * float(c));
    for (int s = 0; s <= kCornerSteps; ++s) {
      const float a = start + 1.5707963f * float(s) / float(kCornerSteps);
      pts.push_back({centres[c].x + std::cos(a) * r[size_t(c)], centres[c].y + std::sin(a) * r[size_t(c)]});
    }
  }
  return pts;
}

// Triangles gathered for one draw call. Both adders offset their indices by the vertices already
// present, so several shapes can share a mesh.
struct Mesh {
  Vector<Vertex> vertices;
  Vector<int> indices;
  void quad(float x0, float y0, float x1, float y1, ColourbPremultiplied c, float u0 = 0, float v0 = 0,
            float u1 = 1, float v1 = 1) {
    const int base = int(vertices.size());
    vertices.push_back({{x0, y0}, c, {u0, v0}});
    vertices.push_back({{x1, y0}, c, {u1, v0}});
    vertices.push_back({{x1, y1}, c, {u1, v1}});
    vertices.push_back({{x0, y1}, c, {u0, v1}});
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
  }
  // A convex polygon as a fan; texture coordinates are `origin`-relative
  // pixels, or 0..1 of `size` when `normalised`.
  void fan(const Vector<Vector2f>& pts, ColourbPremultiplied c, Vector2f origin, Vector2f size,
           bool normalised) {
    const int base = int(vertices.size());
    for (const Vector2f& p : pts) {
      Vector2f uv = p - origin;
      if (normalised) uv = {size.x > 0 ? uv.x / size.x : 0.0f, size.y > 0 ? uv.y / size.y : 0.0f};
      vertices.push_back({p, c, uv});
    }
    // All triangles share the first point, which covers the shape properly only when it is convex.
    // Fewer than three points add no triangle.
    for (int i = 1; i + 1 < int(pts.size()); ++i) {
      indices.push_back(base);
      indices.push_back(base + i);
      indices.push_back(base + i + 1);
    }
  }
  // The geometry lives for this one call. An empty mesh or a failed compile draws nothing, and
  // texture 0 draws the plain vertex colours.
  void draw(RenderInterface& ri, TextureHandle texture) const {
    if (indices.empty()) return;
    const CompiledGeometryHandle g = ri.CompileGeometry(vertices, indices);
    if (g == 0) return;
    ri.RenderGeometry(g, {}, texture);
    ri.ReleaseGeometry(g);
  }
};

// With `uv_pixels` the texture coordinates are pixels from the box's top left, the space in which
// gradient() gives its points; without it they run 0 to 1, which stretches a picture over the box.
Mesh box_shape(const Box& b, const std::array<float, 4>& r, ColourbPremultiplied c, bool uv_pixels = true) {
  Mesh m;
  if (rounded(r))
    m.fan(outline(b, r), c, {b.x, b.y}, {b.w, b.h}, !uv_pixels);
  else if (uv_pixels)
    m.quad(b.x, b.y, b.x + b.w, b.y + b.h, c, 0, 0, b.w, b.h);
  else
    m.quad(b.x, b.y, b.x + b.w, b.y + b.h, c);
  return m;
}

// The state of one paint pass. `clips` holds the clips of the ancestors being painted, innermost
// last, and each push_clip needs its pop_clip.
struct Painter {
  RenderInterface& ri;
  struct Clip {
    Rectanglei rect;
    bool masked = false;
    Mesh mask;
  };
  Vector<Clip> clips;

  // Intersects all open clips; at least one must be open. Clips that do not overlap would give a
  // right edge left of the left one, so the far corner is raised to the near one and the result is
  // an empty rectangle.
  Rectanglei clip_rect() const {
    Rectanglei r = clips.front().rect;
    for (const Clip& c : clips) {
      r.p0 = {std::max(r.p0.x, c.rect.p0.x), std::max(r.p0.y, c.rect.p0.y)};
      r.p1 = {std::min(r.p1.x, c.rect.p1.x), std::min(r.p1.y, c.rect.p1.y)};
    }
    r.p1 = {std::max(r.p1.x, r.p0.x), std::max(r.p1.y, r.p0.y)};
    return r;
  }
  void mask(const Mesh& m, ClipMaskOperation op) {
    const CompiledGeometryHandle g = ri.CompileGeometry(m.vertices, m.indices);
    if (g == 0) return;
    ri.RenderToClipMask(op, g, {});
    ri.ReleaseGeometry(g);
  }
  void push_clip(const Element& e) {
    const Box p = padding_box(e);
    Clip clip;
    // Rounded outwards so that partly covered pixels stay in: a box from 10.4 to 30.6 gives 10 to
    // 31.
    clip.rect = {{int(std::floor(p.x)), int(std::floor(p.y))},
                 {int(std::ceil(p.x + p.w)), int(std::ceil(p.y + p.h))}};
    const Element::Layout& l = e.layout();
    std::array<float, 4> r = radii(e, border_box(e));
    const float inset[4][2] = {{l.border[3], l.border[0]},
                               {l.border[1], l.border[0]},
                               {l.border[1], l.border[2]},
                               {l.border[3], l.border[2]}};
    // The padding box's corner is tighter than the border box's by the thicker of the two borders
    // that meet there: radius 12 with borders 2 and 4 leaves 8.
    for (int i = 0; i < 4; ++i)
      r[size_t(i)] = std::max(0.0f, r[size_t(i)] - std::max(inset[i][0], inset[i][1]));
    // Must be read before the new clip joins the stack, or a first rounded clip would count itself
    // and intersect with a mask nobody has set.
    const bool masks_before = std::any_of(clips.begin(), clips.end(), [](const Clip& c) { return c.masked; });
    if (rounded(r)) {
      clip.masked = true;
      clip.mask = box_shape(p, r, {255, 255, 255, 255});
    }
    clips.push_back(std::move(clip));
    ri.EnableScissorRegion(true);
    // Taken after the push, so the region already includes the new clip.
    ri.SetScissorRegion(clip_rect());
    if (clips.back().masked) {
      ri.EnableClipMask(true);
      mask(clips.back().mask, masks_before ? ClipMaskOperation::Intersect : ClipMaskOperation::Set);
    }
  }
  void pop_clip() {
    const bool was_masked = clips.back().masked;
    clips.pop_back();
    if (clips.empty()) {
      ri.EnableScissorRegion(false);
      if (was_masked) ri.EnableClipMask(false);
      return;
    }
    ri.SetScissorRegion(clip_rect());
    // A square clip never touched the mask, so what the mask holds still fits the remaining clips.
    if (!was_masked) return;
    // The mask is rebuilt from the clips that remain.
    bool first = true;
    // An intersection cannot be undone, so the first rounded clip left replaces the mask and the
    // others narrow it again.
    for (const Clip& c : clips)
      if (c.masked) {
        mask(c.mask, first ? ClipMaskOperation::Set : ClipMaskOperation::Intersect);
        first = false;
      }
    // No rounded clip is left, so the mask test goes off and the scissor alone clips.
    if (first) ri.EnableClipMask(false);
  }

  // Layers are drawn in list order over the padding box, so a later one covers an earlier one.
  void decorators(const Element& e) {
    const auto& layers = cs(e)[Prop::Decorator].decorators;
    if (!layers) return;
    const Box p = padding_box(e);
    if (p.w <= 0 || p.h <= 0) return;
    std::array<float, 4> r = radii(e, p);
    for (const DecoratorLayer& layer : *layers) {
      if (layer.kind == DecoratorLayer::Kind::Image) {
        String path = layer.source;
        // A relative path is resolved against the sheet recorded with the style, or against the
        // document when none is recorded. Without a system interface the path stays as written.
        const String& base = cs(e).decorator_source.empty() && e.GetOwnerDocument() != nullptr
                                 ? e.GetOwnerDocument()->GetSourceURL()
                                 : cs(e).decorator_source;
        if (SystemInterface* sys = GetSystemInterface()) sys->JoinPath(path, base, layer.source);
        const TextureHandle t = cached_texture(path, nullptr);
        // A picture that does not load skips its own layer only.
        if (t == 0) continue;
        box_shape(p, r, premultiply(cs(e)[Prop::ImageColor].colour), false).draw(ri, t);
        continue;
      }
      gradient(e, layer, p, r);
    }
  }

  void gradient(const Element& e, const DecoratorLayer& layer, const Box& p, const std::array<float, 4>& r) {
    Dictionary params;
    // The length in pixels that stands for position 1, used to turn stops given as lengths into
    // fractions.
    float line = 1.0f;
    const char* name = "linear-gradient";
    const Vector2f centre{p.w * 0.5f, p.h * 0.5f};
    if (layer.kind == DecoratorLayer::Kind::LinearGradient) {
      const float a = layer.angle * 0.017453292f;
      // Angle 0 points up and 90 to the right, with y growing downwards.
      const Vector2f d{std::sin(a), -std::cos(a)};
      // The box's extent along the direction, so the line's ends line up with its corners. For 200
      // by 100 at 90 degrees it is 200, from (0, 50) to (200, 50).
      line = std::abs(p.w * d.x) + std::abs(p.h * d.y);
      params["p0"] = centre - d * (line * 0.5f);
      params["p1"] = centre + d * (line * 0.5f);
    } else if (layer.kind == DecoratorLayer::Kind::RadialGradient) {
      name = "radial-gradient";
      params["center"] = centre;
      // Half the side times the square root of 2, which puts the box's corners exactly on the
      // ellipse. For 200 by 100 the radii are 141.4 and 70.7, and the corner at (100, 50) from the
      // centre gives 0.5 + 0.5 = 1.
      const Vector2f radius{std::max(1.0f, p.w * 0.70710678f), std::max(1.0f, p.h * 0.70710678f)};
      params["radius"] = radius;
      line = radius.x;
    } else {
      name = "conic-gradient";
      params["center"] = centre;
      // The quarter turn taken off moves the zero from straight up to the x axis, and the result
      // is in radians.
      params["angle"] = (layer.angle - 90.0f) * 0.017453292f;
    }
    // Positions along the line as 0..1; unplaced stops share the gaps.
    const size_t n = layer.stops.size();
    // Below 0 means not placed yet. The list must hold at least one stop, since the first and last
    // are read directly below.
    Vector<float> pos(n, -1.0f);
    for (size_t i = 0; i < n; ++i)
      if (layer.stops[i].position) {
        const Length l = *layer.stops[i].position;
        pos[i] = l.unit == Unit::Percent ? l.value / 100.0f
                                         : resolve_length(l, line, e, 0.0f) / std::max(1.0f, line);
      }
    if (pos[0] < 0) pos[0] = 0.0f;
    // Placing the last stop also ends the search for the next placed one further down, which has
    // no bounds check of its own.
    if (pos[n - 1] < 0) pos[n - 1] = n > 1 ? 1.0f : 0.0f;
    for (size_t i = 1; i < n; ++i) {
      if (pos[i] >= 0) {
        // A placed stop that lies before its predecessor is moved up to it: 0.5 followed by 0.3
        // becomes 0.5 and 0.5.
        pos[i] = std::max(pos[i], pos[i - 1]);
        continue;
      }
      size_t j = i;
      while (pos[j] < 0) ++j;
      // Spreads stops i to j - 1 evenly between their placed neighbours: with 0 before and 0.9
      // after, two unplaced stops get 0.3 and 0.6.
      for (size_t k = i; k < j; ++k)
        pos[k] = pos[i - 1] + (pos[j] - pos[i - 1]) * float(k - i + 1) / float(j - i + 1);
      // The loop's increment then lands on stop j, which still has to pass the order check above.
      i = j - 1;
    }
    ColorStopList stops;
    for (size_t i = 0; i < n; ++i) stops.push_back({premultiply(layer.stops[i].colour), pos[i]});
    params["color_stop_list"] = stops;
    params["repeating"] = layer.repeating;
    const CompiledShaderHandle shader = ri.CompileShader(name, params);
    if (shader == 0) return;
    // White vertices; the colours come from the stops in the shader's parameters.
    const Mesh m = box_shape(p, r, {255, 255, 255, 255});
    const CompiledGeometryHandle g = ri.CompileGeometry(m.vertices, m.indices);
    if (g != 0) {
      ri.RenderShader(shader, g, {}, 0);
      ri.ReleaseGeometry(g);
    }
    ri.ReleaseShader(shader);
  }

  // Draws the element's own box, back to front: background, decorators, border. A hidden element
  // returns here, but paint() still goes on to its children, which may be visible.
  void background_and_border(const Element& e) {
    const ComputedValues& v = e.GetComputedValues();
    const Element::Layout& l = e.layout();
    if (e.GetComputedValues().visible() == false) return;
    // An inline element draws on each line it covers.
    if (cs(e).keyword(Prop::Display) == kInline && !l.fragments.empty()) {
      const Element* root = l.layout_parent;
      if (root == nullptr) return;
      // Fragments are placed in the layout parent's content box, not in the element's own.
      const Box origin = content_box(*root);
      Mesh m;
      for (const InlineFragment& f : l.fragments) {
        const float x = origin.x + f.x, y = origin.y + f.y;
        if (v.background_color().alpha > 0)
          m.quad(x, y, x + f.width, y + f.height, premultiply(v.background_color()));
        const ColourbPremultiplied bc = premultiply(v.border_color(0));
        if (l.border[0] > 0) m.quad(x, y, x + f.width, y + l.border[0], bc);
        if (l.border[2] > 0) m.quad(x, y + f.height - l.border[2], x + f.width, y + f.height, bc);
      }
      m.draw(ri, 0);
      return;
    }
    const Box b = border_box(e);
    if (b.w <= 0 || b.h <= 0) return;
    const std::array<float, 4> r = radii(e, b);
    if (v.background_color().alpha > 0) {
      // With round corners the background fills the border box and the ring is drawn over its
      // edge, leaving no gap along the curve. With square ones it stops at the padding box, so
      // nothing shows through a translucent border.
      const Box p = rounded(r) ? b : padding_box(e);
      box_shape(p, r, premultiply(v.background_color())).draw(ri, 0);
    }
    decorators(e);
    const float* bw = l.border;
    if (bw[0] <= 0 && bw[1] <= 0 && bw[2] <= 0 && bw[3] <= 0) return;
    Mesh m;
    if (!rounded(r)) {
      // Top and bottom take the full width and the sides fit between them, so no corner is blended
      // twice. With borders of 2 on a height of 40, the sides run from 2 to 38.
      m.quad(b.x, b.y, b.x + b.w, b.y + bw[0], premultiply(v.border_color(0)));
      m.quad(b.x + b.w - bw[1], b.y + bw[0], b.x + b.w, b.y + b.h - bw[2], premultiply(v.border_color(1)));
      m.quad(b.x, b.y + b.h - bw[2], b.x + b.w, b.y + b.h, premultiply(v.border_color(2)));
      m.quad(b.x, b.y + bw[0], b.x + bw[3], b.y + b.h - bw[2], premultiply(v.border_color(3)));
    } else {
      // A ring between the outer outline and the inner one.
      const Box p = padding_box(e);
      std::array<float, 4> inner{};
      const float inset[4] = {std::max(bw[3], bw[0]), std::max(bw[1], bw[0]), std::max(bw[1], bw[2]),
                              std::max(bw[3], bw[2])};
      for (int i = 0; i < 4; ++i) inner[size_t(i)] = std::max(0.0f, r[size_t(i)] - inset[i]);
      const Vector<Vector2f> outer = outline(b, r), in = outline(p, inner);
      // The whole ring takes the top border's colour.
      const ColourbPremultiplied c = premultiply(v.border_color(0));
      const int count = int(outer.size());
      for (int i = 0; i < count; ++i) {
        // Outer and inner points alternate, so outline point i is vertex 2i outside and 2i + 1
        // inside.
        m.vertices.push_back({outer[size_t(i)], c, {}});
        m.vertices.push_back({in[size_t(i)], c, {}});
      }
      for (int i = 0; i < count; ++i) {
        // Each step joins two neighbouring pairs with two triangles: step 0 uses 0, 2, 1 and 1, 2,
        // 3. The modulo closes the ring, as step 35 joins vertex 70 back to 0.
        const int a = 2 * i, b2 = 2 * ((i + 1) % count);
        for (int k : {a, b2, a + 1, a + 1, b2, b2 + 1}) m.indices.push_back(k);
      }
    }
    m.draw(ri, 0);
  }

  void image(const Element& e) {
    if (e.GetTagName() != "img" || !e.GetComputedValues().visible()) return;
    // The cast is needed because texture() has no const form; the handle is only read.
    const TextureHandle t = const_cast<Element&>(e).texture();
    if (t == 0) return;
    const Box c = content_box(e);
    Mesh m;
    m.quad(c.x, c.y, c.x + c.w, c.y + c.h, premultiply(cs(e)[Prop::ImageColor].colour));
    m.draw(ri, t);
  }

  // Draws all runs of one text node. Glyphs are gathered by atlas page, so each page costs one
  // draw call however many runs use it.
  void text(const Element& e) {
    const Element::Layout& l = e.layout();
    if (l.runs.empty() || l.layout_parent == nullptr || !e.GetComputedValues().visible()) return;
    FontFaceHandle* font = element_font(e);
    if (font == nullptr) return;
    const Box origin = content_box(*l.layout_parent);
    TextGeometry geometry;
    const ColourbPremultiplied colour = premultiply(e.GetComputedValues().color());
    for (const TextRun& run : l.runs)
      append_text(*font, run.text, {origin.x + run.position.x, origin.y + run.position.y}, colour, geometry);
    for (const auto& [page, mesh] : geometry.pages) {
      const TextureHandle t = atlas_texture(page);
      const CompiledGeometryHandle g = ri.CompileGeometry(mesh.vertices, mesh.indices);
      if (g == 0) continue;
      ri.RenderGeometry(g, {}, t);
      ri.ReleaseGeometry(g);
    }
  }

  // The handles belong to the caller, which must release them. A filter that fails to compile is
  // left out.
  Vector<CompiledFilterHandle> compile_filters(const Element& e) {
    Vector<CompiledFilterHandle> out;
    if (const auto& filters = cs(e)[Prop::Filter].filters) {
      for (const FilterFunction& f : *filters) {
        Dictionary params;
        if (f.name == "blur") {
          params["sigma"] = f.value;
        } else if (f.name == "drop-shadow") {
          params["sigma"] = f.value;
          params["offset"] = f.offset;
          params["color"] = f.colour;
        } else {
          params["value"] = f.value;
        }
        if (const CompiledFilterHandle h = ri.CompileFilter(f.name, params)) out.push_back(h);
      }
    }
    // Opacity goes last in the list, after the style's own filters, so that a drop shadow fades
    // along with its element.
    const float opacity = e.GetComputedValues().opacity();
    if (opacity < 1.0f) {
      Dictionary params{{"value", opacity}};
      if (const CompiledFilterHandle h = ri.CompileFilter("opacity", params)) out.push_back(h);
    }
    return out;
  }

  // `below` is the layer this element ends up on; its children get the element's own layer when it
  // has one.
  void paint(Element& e, LayerHandle below) {
    if (!shown(e)) return;
    if (is_text(e)) return text(e);
    const ComputedValues& v = e.GetComputedValues();
    // Skips the whole subtree, since children are composited through this element's opacity.
    if (v.opacity() <= 0.0f) return;
    const bool layered = v.opacity() < 1.0f || v.has_filter();
    LayerHandle layer = below;
    if (layered) layer = ri.PushLayer();
    background_and_border(e);
    image(e);
    const bool clip = clips_content(e);
    // Pushed after the element's own box and picture, so the clip applies to the children alone.
    if (clip) push_clip(e);
    // In-flow children first, then positioned ones by z-index.
    Vector<Element*> positioned;
    for (const auto& child : e.children()) {
      if (!shown(*child)) continue;
      if (!is_text(*child) && cs(*child).keyword(Prop::Position) != kStatic)
        positioned.push_back(child.get());
      else
        paint(*child, layer);
    }
    // Stable, so equal z-indexes keep document order; hit_test() sorts the same way.
    std::stable_sort(positioned.begin(), positioned.end(), [](const Element* a, const Element* b) {
      return cs(*a)[Prop::ZIndex].number < cs(*b)[Prop::ZIndex].number;
    });
    for (Element* child : positioned) paint(*child, layer);
    // The clip must go before the composite, or it would cut off a blur or shadow that reaches
    // beyond the element.
    if (clip) pop_clip();
    if (layered) {
      const Vector<CompiledFilterHandle> filters = compile_filters(e);
      ri.CompositeLayers(layer, below, BlendMode::Blend, filters);
      ri.PopLayer();
      // Released only once the composite has used them.
      for (CompiledFilterHandle f : filters) ri.ReleaseFilter(f);
    }
  }
};

// The right and bottom edges are outside, so a point on the edge shared by two touching boxes hits
// just one of them.
bool inside(const Box& b, Vector2f p) {
  return p.x >= b.x && p.y >= b.y && p.x < b.x + b.w && p.y < b.y + b.h;
}

}  // namespace

void paint_document(ElementDocument& document, RenderInterface& render) {
  Painter painter{render, {}};
  render.SetTransform(nullptr);
  // Layer 0 is the base that the outermost elements are drawn or composited onto.
  painter.paint(document, 0);
}

// Tries children before the element itself, and those painted last first, so the topmost one wins.
// Text nodes are never returned; the element around them takes the point.
Element* hit_test(Element& e, Vector2f p) {
  if (!shown(e) || is_text(e)) return nullptr;
  const ComputedValues& v = e.GetComputedValues();
  if (clips_content(e) && !inside(padding_box(e), p) && !inside(border_box(e), p)) return nullptr;
  Vector<Element*> in_flow, positioned;
  for (const auto& child : e.children()) {
    if (!shown(*child) || is_text(*child)) continue;
    (cs(*child).keyword(Prop::Position) != kStatic ? positioned : in_flow).push_back(child.get());
  }
  std::stable_sort(positioned.begin(), positioned.end(), [](const Element* a, const Element* b) {
    return cs(*a)[Prop::ZIndex].number < cs(*b)[Prop::ZIndex].number;
  });
  // A point on the border of a clipping element misses its children, which are clipped there, but
  // can still hit the element.
  const bool clipped_out = clips_content(e) && !inside(padding_box(e), p);
  if (!clipped_out) {
    for (auto it = positioned.rbegin(); it != positioned.rend(); ++it)
      if (Element* hit = hit_test(**it, p)) return hit;
    for (auto it = in_flow.rbegin(); it != in_flow.rend(); ++it)
      if (Element* hit = hit_test(**it, p)) return hit;
  }
  // Checked after the children, so a visible child of a hidden or pointer-less element can still
  // be hit.
  if (!v.visible() || cs(e).keyword(Prop::PointerEvents) == kNone) return nullptr;
  const Element::Layout& l = e.layout();
  if (cs(e).keyword(Prop::Display) == kInline && !l.fragments.empty() && l.layout_parent != nullptr) {
    const Box origin = content_box(*l.layout_parent);
    for (const InlineFragment& f : l.fragments)
      if (inside({origin.x + f.x, origin.y + f.y, f.width, f.height}, p)) return &e;
    // A point between the lines of a wrapped inline element misses it, even inside the rectangle
    // around them all.
    return nullptr;
  }
  return inside(border_box(e), p) ? &e : nullptr;
}

TextureHandle cached_texture(const String& path, Vector2i* dims) {
  auto& cache = textures().by_path;
  auto it = cache.find(path);
  if (it == cache.end()) {
    Vector2i size;
    RenderInterface* ri = GetRenderInterface();
    const TextureHandle t = ri != nullptr ? ri->LoadTexture(size, path) : 0;
    // A failed load is stored too, as 0 with no size, so a missing picture is not tried again
    // every frame. Only release_texture_cache() allows another try.
    it = cache.emplace(path, std::make_pair(t, t != 0 ? size : Vector2i{})).first;
  }
  if (dims != nullptr) *dims = it->second.second;
  return it->second.first;
}

// Call it while the render interface is still set; without one the entries are dropped and their
// textures not released. Handles handed out before are invalid afterwards.
void release_texture_cache() {
  RenderInterface* ri = GetRenderInterface();
  for (const auto& [path, entry] : textures().by_path)
    if (entry.first != 0 && ri != nullptr) ri->ReleaseTexture(entry.first);
  textures().by_path.clear();
}

}  // namespace Rml

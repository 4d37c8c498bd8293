// The boxes of a page in window pixels, from the renderer's view of the
// window and the picture's aspect.
#include "frontend/menu/menu_layout.h"

#include <algorithm>
#include <cmath>

#include "frontend/menu/menu_markup.h"
#include "frontend/settings.h"
#include "gx_runtime/timing/frame_end.h"

namespace {

// Turns the reported window size and picture aspect into inline positions for the page's elements.
// A box starts from query_view, which fills in missing sizes; fit_picture then gives the largest
// picture of that aspect, and page_width the width the design space is stretched over. The view is
// asked for again at each step and nothing is cached, so a resized window takes effect on the next
// pass. layout_page does the writing, and it clears boxes the current page does not use, because
// inline values from an earlier page would otherwise stay in force.
ViewSizeFn view_size_fn = dol_vantor_view_size;  // main thread

constexpr float kDesignHeight = 480.0f;
constexpr float kTitlePictureWidth = 851.0f;  // the title's picture, in design units
constexpr int32_t kAspect21By9 = 4;

struct View {
  float aspect;
  float width;
  float height;
};

// A view that reports no window or no aspect counts as 1280 x 720 at 16:9.
View query_view() {
  float aspect = 0.0f;
  uint32_t width = 0, height = 0;
  view_size_fn(&aspect, &width, &height);
  // Written as a negation so that NaN also falls back to 16:9.
  if (!(aspect > 0.0f)) aspect = 16.0f / 9.0f;
  // A zero in either size replaces both, so a reported size is never paired with a default one.
  if (width == 0 || height == 0) {
    width = 1280;
    height = 720;
  }
  return {aspect, float(width), float(height)};
}

float nearest(float x) { return std::round(x); }

bool wide(const View& view) { return view.aspect > 1.5f; }
float design_width(const View& view) { return wide(view) ? 800.0f : 640.0f; }
float design_x_shift(const View& view) { return wide(view) ? 80.0f : 0.0f; }
// Both offsets centre the 851 unit picture to within half a unit: -26 + 425.5 = 399.5 of 800, and
// -106 + 425.5 = 319.5 of 640.
float title_picture_x(const View& view) { return wide(view) ? -26.0f : -106.0f; }

struct Fit {
  float width;
  float height;
};

// The game's picture inside the window: as wide as the window, or as tall.
Fit fit_picture(const View& view) {
  // Width is tried first: a 1280 x 720 window at 4:3 would need a height of 960, so the next line
  // switches to 960 x 720.
  Fit fit{view.width, nearest(view.width / view.aspect)};
  if (fit.height > view.height) fit = {nearest(view.aspect * view.height), view.height};
  return fit;
}

// On a 21:9 picture the page keeps a 16:9 width.
float page_width(const View& view, const Fit& fit) {
  // A 2560 x 1080 picture gives 16 * 1080 / 9 = 1920, and callers split the remaining 640 evenly
  // between the sides. The minimum keeps the page from growing wider than the picture.
  if (wide(view) && settings.aspect == kAspect21By9)
    return std::min(nearest(16.0f * fit.height / 9.0f), fit.width);
  return fit.width;
}

// The title's picture in window pixels (the title look's backdrop holds it).
ElementBox title_picture_box() {
  const View view = query_view();
  const Fit fit = fit_picture(view);
  const float u = page_width(view, fit) / design_width(view);
  const float x = (fit.width - page_width(view, fit)) / 2.0f + (view.width - fit.width) / 2.0f +
                  title_picture_x(view) * u;
  return {x, (view.height - fit.height) / 2.0f, kTitlePictureWidth * u, fit.height};
}

}  // namespace

void menu_view_size_install(ViewSizeFn view_size) {
  view_size_fn = view_size != nullptr ? view_size : dol_vantor_view_size;
}

// Hands on the raw report, without the defaults query_view puts in for zero sizes or aspect.
void menu_query_view_size(float* aspect, uint32_t* width, uint32_t* height) {
  view_size_fn(aspect, width, height);
}

std::string px_text(float x) { return std::to_string(std::lround(x)) + "px"; }

// The four values are rounded separately: left 393.6 and width 620.8 become 394 and 621.
void set_element_box(MenuElements& elements, const char* id, const ElementBox& box) {
  elements.set_property(id, "left", px_text(box.left));
  elements.set_property(id, "top", px_text(box.top));
  elements.set_property(id, "width", px_text(box.width));
  elements.set_property(id, "height", px_text(box.height));
}

void clear_element_box(MenuElements& elements, const char* id) {
  for (const char* name : {"left", "top", "width", "height", "font-size"}) elements.remove_property(id, name);
}

ElementBox design_box_to_window(const MenuState& menu, int32_t half, float x0, float y0, float x1, float y1) {
  const View view = query_view();
  Fit fit = fit_picture(view);
  float ox = 0.0f, oy = 0.0f;
  if (half < 0) {
    ox = (view.width - fit.width) / 2.0f;
    oy = (view.height - fit.height) / 2.0f;
  } else {
    const View whole = query_view();
    const bool stacked = menu.split_at_open == 1;
    const float half_width = stacked ? whole.width : whole.width / 2.0f;
    const float half_height = stacked ? whole.height / 2.0f : whole.height;
    const float half_x = stacked ? 0.0f : float(half) * whole.width / 2.0f;
    const float half_y = stacked ? float(half) * whole.height / 2.0f : 0.0f;
    // The whole picture is shrunk to fit the half, keeping its shape. With a 1280 x 720 picture
    // and stacked halves, s = min(360 / 720, 1280 / 1280) = 0.5, so the picture is 640 x 360,
    // placed at x 320 and, for half 1, at y 360.
    const float s = std::min(half_height / fit.height, half_width / fit.width);
    fit = {fit.width * s, fit.height * s};
    ox = half_x + (half_width - fit.width) / 2.0f;
    oy = half_y + (half_height - fit.height) / 2.0f;
  }
  const float wm = page_width(view, fit);
  ox += (fit.width - wm) / 2.0f;
  const float u = wm / design_width(view);
  const float v = fit.height / kDesignHeight;
  // On a full 1280 x 720 picture u is 1.6 and v is 1.5, so the design box 166, 10, 554, 384 starts
  // at 1.6 * (166 + 80) = 393.6 and 15, and measures 620.8 x 561.
  return {ox + u * (x0 + design_x_shift(view)), oy + v * y0, u * (x1 - x0), v * (y1 - y0)};
}

void layout_page(const MenuState& menu, MenuElements& elements, bool title_list) {
  const bool title = menu.skin == PageSkin::Title;
  if (elements.has("backdrop") && elements.has("backdrop-picture")) {
    if (!title) {
      clear_element_box(elements, "backdrop");
      clear_element_box(elements, "backdrop-picture");
    } else {
      const View view = query_view();
      const Fit fit = fit_picture(view);
      const ElementBox backdrop{(view.width - fit.width) / 2.0f, (view.height - fit.height) / 2.0f, fit.width,
                                fit.height};
      set_element_box(elements, "backdrop", backdrop);
      const ElementBox picture = title_picture_box();
      // The picture's offsets are taken from the backdrop's corner, while the backdrop's own are
      // window pixels.
      set_element_box(
          elements, "backdrop-picture",
          {picture.left - backdrop.left, picture.top - backdrop.top, picture.width, picture.height});
    }
  }
  if (title_list) {
    const ElementBox p = title_picture_box();
    set_element_box(elements, "book",
                    {p.left + 0.17647059f * p.width, p.top + 0.11666667f * p.height, 0.3882353f * p.width,
                     0.875f * p.height});
    const View view = query_view();
    // The minimum equals the fitted picture's height, so text follows the picture and not the
    // window: 720 gives 36px.
    elements.set_property("book", "font-size",
                          px_text(0.05f * std::min(view.height, nearest(view.width / view.aspect))));
  } else if (menu.skin == PageSkin::Tome) {
    set_element_box(elements, "book", design_box_to_window(menu, menu.half, 166, 10, 554, 384));
    // Only the height of this box is used. It spans all 480 design units, so it is the height of
    // the picture in its half: 720 gives 26px, a 360 half gives 13px.
    const ElementBox font_box = design_box_to_window(menu, menu.half, 144, 0, 576, 480);
    elements.set_property("book", "font-size", px_text(0.036f * font_box.height));
  } else {
    clear_element_box(elements, "book");
  }
  if (elements.has("veil")) {
    const bool halves = menu.skin == PageSkin::Tome && (menu.half == 0 || menu.half == 1);
    elements.set_root_class("tome-halves", halves);
    if (halves) {
      const View view = query_view();
      // The veil goes over the half this page does not use: with half 0 side by side in 1280
      // pixels it starts at 640. It covers the window's half, borders around the picture included.
      const float other = float(1 - menu.half);
      if (menu.split_at_open == 1) {
        set_element_box(elements, "veil", {0.0f, other * view.height / 2.0f, view.width, view.height / 2.0f});
      } else {
        set_element_box(elements, "veil", {other * view.width / 2.0f, 0.0f, view.width / 2.0f, view.height});
      }
    } else {
      clear_element_box(elements, "veil");
    }
  }
}

// The four boxes of a page that follow the game's picture in the window: the
// page itself ("book"), the title look's backdrop and its picture, and the
// veil over the other player's half. A page over the game lives in a 640 x
// 480 design space (800 x 480 on a wide picture) mapped onto the picture, or
// onto one half of it in split screen. Written as inline properties at the
// end of every markup pass. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu/menu_model.h"

class MenuElements;

struct ElementBox {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// The window and the aspect the picture is shown at, as the renderer reports
// them; tests put their own in.
using ViewSizeFn = void (*)(float* aspect, uint32_t* width, uint32_t* height);
void menu_view_size_install(ViewSizeFn view_size);
void menu_query_view_size(float* aspect, uint32_t* width, uint32_t* height);

// The nearest whole pixel (halves away from zero) and "px".
std::string px_text(float x);
void set_element_box(MenuElements& elements, const char* id, const ElementBox& box);
void clear_element_box(MenuElements& elements, const char* id);
// A design rectangle in window pixels, on the whole picture (half < 0) or on
// one half of the split screen.
ElementBox design_box_to_window(const MenuState& menu, int32_t half, float x0, float y0, float x1, float y1);
// The layout step of a markup pass; `title_list` is the markup's decision
// that a title-look page lists its rows on the title's picture.
void layout_page(const MenuState& menu, MenuElements& elements, bool title_list);

// The Tome controls page's drawing: the worker that make_tome_page starts.
// It rebuilds blank paper from the game's page at 1728x1920, letters two
// header lines, nine rows of controller pictures and action names and the
// rumble line in a dark ink, in the hand font and as ink silhouettes of the
// glyph pictures, and stores the page (rows back in the game picture's
// order) into the page state. Deterministic: the same page, bindings and
// pictures give the same picture. The worker's thread; the glyph pictures'
// cache is shared under its own mutex and never destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "art/tome/tome_page.h"
#include "art/tome/tome_paper.h"

// The lettering size of the page.
inline constexpr float kTomeTextSize = 116.0f;

// The worker's body: draws the job's page and stores it (or, when its
// memory cannot be had, gives the page up for the job's signature).
void draw_tome_page(std::unique_ptr<TomePageJob> job);
// The page's picture from a job: 1728x1920 RGBA8 in the game picture's row
// order; false when the canvas or the picture cannot be allocated.
bool paint_tome_page(const TomePageJob& job, std::vector<uint8_t>& picture);

// A row's label size: 116, or the size that makes a wider label exactly 848
// pixels wide.
float tome_label_size(const std::string& label);
// The canvas as the finished picture: channels clamped and rounded, alpha
// 255, output row r from canvas row 1919 - r (the game picture's order).
void tome_canvas_picture(const PageCanvas& canvas, std::vector<uint8_t>& picture);

// A line of ink with its pen from x and its baseline on canvas row y;
// returns x plus the text's measured width.
float tome_draw_text(PageCanvas& canvas, const std::string& text, float x, float y, float size);
// The width the entries take at size 116: 126 for each picture entry one of
// whose pictures loaded, the text's width + 16 for a text entry, less the
// last gap of 10 (0 for none).
int tome_icons_width(const std::vector<std::string>& entries);
// The entries from x to the right, centred on canvas row y.
void tome_draw_icons(PageCanvas& canvas, const std::vector<std::string>& entries, int x, int y);

// One glyph picture of the cache, loaded on first use from the resource
// folder's "ui/glyphs/" (empty when it cannot be read).
struct TomeIcon {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  uint32_t width = 0;
  uint32_t height = 0;
  bool mixed = false;  // opaque grey and opaque coloured pixels both
  bool dpad = false;   // one of the four d-pad pictures
};
std::shared_ptr<const TomeIcon> tome_icon(const std::string& name);
// Forgets the cached pictures (tests, with no worker running).
void tome_icons_forget();

// The button-prompt sheet behind the texture hooks: the game's 512x64 sheet
// recognised by two cell colours and remade at 2048x256 with smooth arrows
// and the glyph pictures of the current bindings. Renderer's thread only.
#pragma once

#include <cstdint>
#include <string>

// 0 not the sheet (or no memory), 1 given: a malloc block of 2048x256 RGBA8.
int make_button_prompts(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                        uint32_t* out_width, uint32_t* out_height);

// Where the glyph pictures are read: <resource folder>/ui/glyphs/. Set by the
// front end at start-up ("res" until then); forgets the icons read (tests).
void button_prompts_set_resource_dir(const std::string& dir);
std::string button_prompts_resource_dir();

struct PromptMean {
  int r, g, b;
};
PromptMean prompt_cell_mean(const uint8_t* sheet, int column);
// Redraws arrow cell (column, 0) of the 2048x256 picture from the sheet.
void redraw_arrow_cell(const uint8_t* sheet, uint8_t* picture, int column);
// Draws an icon over a whole 128x128 cell, upside down, box-averaged.
void draw_icon_cell(const uint8_t* icon, uint32_t icon_width, uint32_t icon_height, uint8_t* picture,
                    int column, int row);

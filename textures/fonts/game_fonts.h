// Redrawn game fonts behind the texture hooks: the game's two 512x512 font
// pages recognised by their page hash and rebuilt at 2048x2048 from a font
// sheet, enlarged cells and the current controller's glyphs. The renderer's
// thread calls the size test, generation and make; page builds and the
// loader run on threads of their own, joined by game_fonts_shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

bool game_font_size_match(uint32_t format, uint32_t width, uint32_t height);
uint64_t game_font_generation();
// 0 not ours, 1 given (a malloc block of 2048x2048 RGBA8), 2 being built.
int make_game_font_page(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                        uint32_t* out_width, uint32_t* out_height);
void start_font_loader();
// Joins the loader and every page build; later results are dropped.
void game_fonts_shutdown();

// The game_font setting (0 Sharp, 1 Tome, 2 Original), pushed by the settings
// layer; and the resource folder the sheets and glyphs are read from ("res"
// until set). Setting the folder forgets every sheet, page and signature
// (tests and start-up only, with no build running).
void game_fonts_set_choice(int32_t font);
// Whether a missing or unreadable font file is said (on until set): the files
// redraw the game's own text, so for a program of ours they say nothing.
// Set before the loader starts.
void game_fonts_note_missing_files(bool note);
void game_fonts_set_resource_dir(const std::string& dir);
int32_t game_fonts_choice();
std::string game_fonts_resource_dir();

uint64_t font_page_hash(const uint8_t* rgba);
std::vector<std::string> font_glyph_paths();
uint64_t glyph_paths_hash(const std::vector<std::string>& paths);
// The resource files' readers. Signatures: pairs of a decimal page and a
// hexadecimal value, page 0 or 1 kept, later pairs winning, read up to the
// first pair that does not parse; true when a pair was kept. Cells: the
// first line with its break, at most 299 characters; false when it is
// shorter than 256. The fuzz target and the seed test call the entry.
bool parse_font_signatures(std::string_view text, uint64_t signatures[2]);
bool parse_font_cells(std::string_view text, std::string* cells);
// A sheet's ".cells" file read as the loader reads it (its first 300 bytes)
// and parsed; false when it is missing or does not parse.
bool read_font_cells(const std::string& path, std::string* cells);
int font_files_fuzz_one(const uint8_t* data, size_t size);

// Tests: waits until no page build is running.
void game_fonts_wait_idle();

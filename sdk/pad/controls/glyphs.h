// Glyph pictures and markup of the players' bindings: which style player 1's
// prompts use, the glyph paths of an action, the menus' markup for the edited
// player, and two signatures that change exactly when what the pictures show
// changes. Called from the main thread and from picture workers; only the
// prompt signature keeps state, under its own mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pad side's notes that the glyphs follow (set at every pad read, read
// anywhere).
void pad_note_pause_menu(bool open);
void pad_note_cutscene(bool playing);
void pad_set_keyboard_last(bool keyboard);

// "xbox", "ps", "switch" or "kb"; KV_GLYPHS, when it names one of these,
// overrides it.
std::string controls_glyph_style();
// Forgets the KV_GLYPHS value read and the signature cache (tests).
void controls_glyphs_reset();

std::string controls_key_glyph(int32_t key);  // "kb/name" or empty
std::string controls_action_key_glyph(int action);
std::vector<std::string> controls_action_pad_buttons(int action);
// kind 0 any, 1 prefer a face button, 2 prefer a shoulder or trigger.
std::string controls_action_glyph_path(int action, int kind, bool menu);
std::string controls_action_glyph(int action, int kind);
std::string controls_cutscene_skip_glyph();

// Markup for the controls pages; labels and key names are escaped.
std::string controls_glyph_markup(const std::string& path, const std::string& label);
std::string controls_key_markup(int32_t key);
std::string controls_action_pad_markup(int action);
std::string controls_action_key_markup(int action);
std::string controls_direction_key_markup(int direction);

uint64_t controls_signature();
uint64_t button_prompts_signature();

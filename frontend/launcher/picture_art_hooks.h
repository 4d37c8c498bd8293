// What the first-run step asks of the picture art above the front end (the
// high-definition title and Options pictures): the stamp of their inputs and
// whether their workers are still painting. One table that program entry
// fills; while a slot is empty the pictures count as off and idle. Whether
// the title look's HD picture is ready comes through the menus' own table
// (menu_title_look_picture_ready). Main thread.
#pragma once

#include <string>

class HookCensus;

struct PictureArtHooks {
  // "off" (HD textures off or no pack), "none" (the pack has no HD Options
  // picture), else "1 <size> <write time> <path>" of that picture's file.
  std::string (*hd_pictures_stamp)();
  // True while a worker of the HD title and Options pictures runs.
  bool (*title_workers_busy)();
};

// Fills the slots that are set in `table`; the others keep what they hold.
void picture_art_hooks_add(const PictureArtHooks* table);
// Empties the table (tests).
void picture_art_hooks_reset();
void picture_art_hooks_census(HookCensus& census);

std::string art_hd_pictures_stamp();
bool art_title_workers_busy();

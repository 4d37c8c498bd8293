// What program entry and the front end's tables use of the picture art's
// title pictures: the HD title and Options workers started at start-up
// (with HD textures on and a pack present), the first-run step's stamp and
// wait, the launcher's title look, and the exit's wait for the workers.
#pragma once

#include <string>

// At start-up on the main thread, once the texture pack is indexed: the
// exit wait registered, and the workers started when HD textures are on and
// a pack is there (the title's only without the title video).
void init_hd_pictures();
// Waits up to 300 x 10 ms for the title picture workers to finish.
void wait_title_workers();

// "off" (HD textures off or no pack), "none" (the pack has no HD Options
// picture), else "1 <size> <write time> <path>" of that picture's file.
std::string hd_pictures_stamp();
// True while a title picture worker runs.
bool title_workers_busy();
// Whether the title look's HD backdrop ("options-clean-hd.png") is ready;
// with HD textures turned on after start-up, the first call starts the
// Options worker.
bool title_look_picture_ready();
// Writes the title look's files into `folder`: the two scroll marks always,
// "options-clean.png" when an Options picture is kept and its words were
// found. True when "options-clean.png" was written.
bool write_title_look(const std::string& folder);

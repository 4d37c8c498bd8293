// The picture art's start-up: its rows of the texture layer's features (the
// Tome controls page, glyph art, whose generation also versions the page's
// size, and the Tome Options plaques) and its developers' switches. Program entry calls it once on
// the main thread, before the texture hooks are registered.
#pragma once

void picture_art_start();

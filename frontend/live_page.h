// Whether a front-end page is open over the running game (the page then
// holds the keys). No page can open until the menus are built.
#pragma once

inline bool live_page_open() { return false; }

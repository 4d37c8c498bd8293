// The menus' question page over whatever runs: a title, a text, and "Keep
// waiting" offered or not beside "Quit". The hang watchdog's "Not responding"
// page and the "The game stopped" page ask through it. Main thread.
#pragma once

// Shows the page and waits for the user's answer: true only when "Keep
// waiting" was chosen; false for "Quit", for any other way the page closed
// and when the menu document is not loaded.
bool show_message_page(const char* title, const char* text, bool offer_wait);

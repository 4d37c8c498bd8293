// The menus' question page over whatever runs: a title, a text and a yes or
// no answer. The hang watchdog's "Not responding" page and the "The game
// stopped" page ask through it. Main thread.
#pragma once

// Shows the page with the default answer preselected and waits for the
// user's answer; false when the front end is not running. No page can show
// until the menus are built.
inline bool show_message_page(const char* /*title*/, const char* /*text*/, bool /*default_answer*/) {
  return false;
}

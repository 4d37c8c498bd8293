// Storage of the disc emulation's shared state.
#include "sdk/dvd/dvd.h"

char dvd_current_dir[DVD_DIR_CAPACITY] = "/";
SkipIntroState skip_intro_state;

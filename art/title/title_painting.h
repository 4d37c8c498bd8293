// The HD Options painting and the HD title painting, which paint the
// program's words on the pack's pictures once the workers have published
// them. Not built yet: stand-ins with nothing to do, which the workers call
// where the paintings will start.
#pragma once

// Returns at once when there is nothing to paint.
inline void start_hd_options_painting() {}
// Called under hd_pictures_mutex.
inline void start_hd_title_painting() {}

// The high-definition title and Options pictures: their workers start at
// start-up (with high-definition textures on and a pack present), and a quit
// in the launcher waits for them. Main thread. No workers exist until the
// picture art is built.
#pragma once

// Starts the workers that draw the pictures.
inline void init_hd_pictures() {}
// Waits up to 300 x 10 ms for the title picture workers to finish.
inline void wait_title_workers() {}

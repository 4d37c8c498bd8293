// The pages' two handles on the opening's skip (the skip itself, which
// presses through the opening movies and the card screens, is the pad
// read's): armed again before a start from the title, and whether a title
// state is still to be made, which the page over the game covers. Main
// thread, between the game's frames.
#pragma once

// Arms (or disarms) the skip and forgets how far it got (the opening's
// movie seen and over, the card texts counted, the skip's first frame).
void arm_intro_skip(bool on);
// KV_TITLE_STATE is set and the skip is still running or the title state's
// save is scheduled.
bool title_state_pending();

// Pad recordings as the quick-state triggers start and stop them. Game
// thread only.
#pragma once

// A pad recording is open.
bool pad_recording();
// Opens a recording at the path and records the controller from the current
// frame.
void pad_record_start(const char* path);
// Closes the open recording.
void pad_record_stop();

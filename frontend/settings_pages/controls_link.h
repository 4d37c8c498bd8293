// The controls' copy of the settings: the controls layer works on its own
// record (ControlsSettings), which is filled from the settings at start-up,
// written back into them (and settings.ini) whenever the controls store, and
// filled again whenever a page changes a controls row, so that the pad read
// sees the change at once. Main thread.
#pragma once

// Start-up: the record filled from the settings and attached to the
// controls, with the write-back as its save.
void controls_link_attach();
// The record filled again from the settings.
void controls_link_refresh();

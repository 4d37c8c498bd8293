// Start-up of the controls: both players' bindings from the settings, the pad
// read callback and the SDL event watch. Called once by program_main after the
// settings are applied, on the main thread.
#pragma once

void controls_init();

// The controls' start-up while no pad input is built: nothing to bind.
#include "sdk/pad/controls.h"

void controls_init() {}

// The controls' start-up while no pad input is built: nothing to bind.
#include "sdk/controls.h"

void controls_init() {}

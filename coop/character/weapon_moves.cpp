// Weapon moves: a character holding a weapon whose moves only another
// character's pack has plays them from that pack, fitted to its bones.
#include "coop/character/body_fit.h"

bool weapon_moves_want(Machine*, uint32_t, int, int32_t, int32_t) { return false; }

// What the co-op installer asks of the co-op world for players in separate
// rooms: the per-room mist and effect installers of the stay mode (the mist
// installer places the hook table's fog_object_draw row), and the Tome
// trip's two switches. The co-op world is not built yet: each does the
// least (nothing placed, the trip off). Called once, at start-up.
#pragma once

struct Machine;

inline void fog_rooms_install(Machine*) {}
inline void effects_rooms_install(Machine*) {}
// Whether both players go to the Tome's room when apart, and whether the
// taker comes back where they stood (else at the door's marker).
inline bool tome_trip_enabled() { return false; }
inline bool tome_back_to_saved_place() { return true; }

// Before a quick save: the first-person view puts back the guest words of
// the game's held-things list that it changed, so that a state holds the
// game's own values. Game thread. Nothing is changed until the first-person
// view is built.
#pragma once

struct Machine;

inline void camera_restore_held_list(Machine*) {}

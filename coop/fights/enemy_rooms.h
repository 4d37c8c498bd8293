// Enemies of the other loaded room: the room slots' areas and whether a
// slot's jobs are marked, the route job run with the enemy's own room in
// play (its graph kept in a scratch area marked "R6BG"), events delivered to
// a creature of the other room as that room's game. Game thread, inside
// hooks.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t ROOM_SLOT_AREAS = 0x8058AFCC;  // slot 0's area pointer, slot 1's after it
inline constexpr uint32_t ROOM_SLOT_HEADER = 33088;      // the room held (high half), the two flag bytes
inline constexpr uint32_t ROUTE_SCRATCH = 0x83400000;
inline constexpr uint32_t ROUTE_SCRATCH_SIZE = 28000;
inline constexpr uint32_t ROUTE_MARKER = 0x83406D60;  // "R6BG", the room, the slot
inline constexpr uint32_t ROUTE_MARKER_WORD = 0x52364247;
inline constexpr uint32_t GUEST_ROUTE_JOB = 0x800BA530;
inline constexpr uint32_t ROUTE_JOB_RETURN = 0x800BB918;
inline constexpr uint32_t GUEST_INTERRUPT_RESTORE = 0x8020102C;
inline constexpr uint32_t ROUTE_JOB_CLOSE_RETURN = 0x800BB9E4;
inline constexpr uint32_t GUEST_DELIVERY = 0x801F5294;
inline constexpr int32_t SDATA_ROUTE_GRAPH = -25060;
inline constexpr int32_t SDATA_ROUTE_ROOM = -25064;
inline constexpr uint32_t MSR_EXTERNAL = 0x8000;

// The area of room slot 0 or 1; 0 for another slot or a pointer without its
// header word.
uint32_t room_slot_area(Machine* m, int32_t slot);
// The room is a slot room whose area's header names it with both flag bytes
// set; false for -1.
bool room_slot_jobs_marked(Machine* m, int32_t room);

// Notify before the route job (r24 the enemy) and before the interrupt
// restore at the job's end.
void r6b_job_open(Machine* m);
void r6b_job_close(Machine* m);
// Once a frame: closes a job or a run whole left open and empties a scratch
// graph whose slot holds another room now.
void route_jobs_frame(Machine* m);
// Replace hook on the handlers' delivery (r3 creature, r4 event record).
void r6c_creature(Machine* m);

void enemy_rooms_reset();

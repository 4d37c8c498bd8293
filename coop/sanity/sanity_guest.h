// Where the sanity effects meet the game: its words and the routines the
// host calls. Game thread.
#pragma once

#include <cstdint>

namespace sanity_guest {

inline constexpr uint32_t CHAPTER = 0x80307178;
inline constexpr int32_t SDATA_ROOM_IN_PLAY = -23276;
inline constexpr int32_t SDATA_GAME_MODE = -26240;
inline constexpr int32_t SDATA_PLAYER_OBJECT = -21492;
inline constexpr int32_t SDATA_RUNNING_SCRIPT = -23228;
inline constexpr int32_t SDATA_EFFECT_TABLE = -25476;  // 36-byte records by effect number
inline constexpr int32_t SDATA_EFFECTS_ALLOWED = -29244;
inline constexpr int32_t SDATA_SCENE_HOLD = -25696;

// The sanity meter: its most and current values, and its setter.
inline constexpr uint32_t SANITY_MOST = 0x80034F7C;
inline constexpr uint32_t SANITY_NOW = 0x80034E20;
inline constexpr uint32_t SANITY_SET = 0x800354F8;
// The tracker: the object, its record and its data.
inline constexpr uint32_t SANITY_OBJECT = 0x801F6310;
inline constexpr uint32_t TRACKER_RECORD = 0x801F8FD8;
inline constexpr uint32_t TRACKER_DATA = 0x8006A4A8;
inline constexpr uint32_t EVENT_SEND = 0x801F59B0;
inline constexpr uint32_t SCRIPT_START = 0x801642D4;
// The game's rule check, its room lists, and its arrival start.
inline constexpr uint32_t RULE_CHECK = 0x8006EB6C;
inline constexpr uint32_t ROOM_LIST_FIND = 0x800689D0;
inline constexpr uint32_t ARRIVAL_START = 0x8006C008;
// Where the waiting hook's callers return to.
inline constexpr uint32_t FROM_ROLL = 0x8006A018;
inline constexpr uint32_t FROM_REQUEST = 0x8006A16C;

inline constexpr uint32_t EFFECT_RECORD_SIZE = 36;

}  // namespace sanity_guest

// Video timing: a small table of timed events in guest ticks whose one
// periodic event, id 1, is the vertical retrace. The interrupt timing step
// (machine/hw/interrupts.cpp) advances it and pops due retraces; quick states
// carry it in the "INTR" block. Game thread only.
//
// The tick unit is the pacing's: 1/60,000,000 s in wall-clock pacing, one
// block dispatch in block pacing. `ticks_per_field` is not in that unit: it
// is what each retrace adds to the guest time base, in both pacings.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t TIMED_EVENT_SLOTS = 32;
inline constexpr uint32_t RETRACE_EVENT_ID = 1;
inline constexpr uint64_t VIDEO_FIELDS_PER_SECOND = 60;
inline constexpr uint64_t VIDEO_BUS_CLOCK_HZ = 40500000;

// Both records are stored as they lie in host memory by the "INTR" block, so
// their padding is explicit and kept at zero.
struct TimedEvent {
  uint32_t id;
  uint32_t padding0;
  uint64_t due;
  uint64_t period;  // 0: one-shot
  uint8_t active;
  uint8_t padding1[7];
};
static_assert(sizeof(TimedEvent) == 32);
static_assert(offsetof(TimedEvent, id) == 0);
static_assert(offsetof(TimedEvent, due) == 8);
static_assert(offsetof(TimedEvent, period) == 16);
static_assert(offsetof(TimedEvent, active) == 24);

struct VideoTiming {
  uint64_t now;
  uint64_t earliest_due;
  uint8_t any_active;
  uint8_t padding[7];
  TimedEvent slots[TIMED_EVENT_SLOTS];
  uint64_t retrace_period;
  uint64_t fields_per_second;
  uint64_t bus_clock_hz;
  uint64_t ticks_per_field;
};
static_assert(sizeof(VideoTiming) == 1080);
static_assert(offsetof(VideoTiming, now) == 0);
static_assert(offsetof(VideoTiming, earliest_due) == 8);
static_assert(offsetof(VideoTiming, any_active) == 16);
static_assert(offsetof(VideoTiming, slots) == 24);
static_assert(offsetof(VideoTiming, retrace_period) == 1048);
static_assert(offsetof(VideoTiming, fields_per_second) == 1056);
static_assert(offsetof(VideoTiming, bus_clock_hz) == 1064);
static_assert(offsetof(VideoTiming, ticks_per_field) == 1072);

// The one table of the run.
extern VideoTiming video_timing;

// Clears everything; period 1, 60 fields, 40.5 MHz, retrace due at tick 1.
void video_timing_reset();
// 0 values take the defaults (period 1, 60 fields, 40.5 MHz); keeps `now`,
// clears the slots and schedules the retrace one period later.
void video_timing_configure(uint64_t period, uint64_t fields_per_second, uint64_t bus_clock_hz);
void video_timing_advance(uint64_t ticks);
// Pops one due event; true with the time-base increment when it was the
// retrace. Call until false: a large advance yields one retrace per period.
bool video_timing_pop_retrace(uint64_t* increment);
uint64_t video_timing_retrace_period();

// The event table beneath.
void timed_events_clear();
uint64_t timed_events_now();
void timed_events_advance(uint64_t ticks);
// Reuses the active slot with this id, else the first inactive one; false
// when all slots are taken by other ids.
bool timed_event_schedule(uint32_t id, uint64_t delay, uint64_t period);
// The active slot with this id, or null.
TimedEvent* timed_event_find(uint32_t id);
// The due event with the smallest due time (lowest slot on ties); a periodic
// one stays active one period later.
bool timed_event_pop_due(uint32_t* id, uint64_t* due);
// Recomputes `earliest_due` and `any_active` from the slots (after a load).
void timed_events_recompute();

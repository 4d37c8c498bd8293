// The timed-event table: a fixed array scanned linearly, since the retrace is
// the only event and the scan runs once per 128 dispatches.
#include "machine/hw/video_timing.h"

#include <cstring>

// Keeps a tick counter and a table of due times that yields one retrace per elapsed period.
// video_timing_advance moves the counter, and video_timing_pop_retrace then hands out what has
// fallen due, one event per call. The cached earliest_due and any_active spare a scan when nothing
// is due, so scheduling, popping and clearing all bring them up to date.
VideoTiming video_timing;

void timed_events_recompute() {
  VideoTiming& vt = video_timing;
  vt.any_active = 0;
  vt.earliest_due = 0;
  for (const TimedEvent& e : vt.slots) {
    if (e.active == 0) continue;
    // any_active is still 0 at the first active slot, so that slot's due time is taken whatever
    // the 0 in earliest_due says.
    if (vt.any_active == 0 || e.due < vt.earliest_due) vt.earliest_due = e.due;
    vt.any_active = 1;
  }
}

void timed_events_clear() {
  std::memset(video_timing.slots, 0, sizeof video_timing.slots);
  video_timing.earliest_due = 0;
  video_timing.any_active = 0;
}

uint64_t timed_events_now() { return video_timing.now; }

void timed_events_advance(uint64_t ticks) { video_timing.now += ticks; }

TimedEvent* timed_event_find(uint32_t id) {
  for (TimedEvent& e : video_timing.slots) {
    if (e.active != 0 && e.id == id) return &e;
  }
  return nullptr;
}

bool timed_event_schedule(uint32_t id, uint64_t delay, uint64_t period) {
  TimedEvent* slot = timed_event_find(id);
  if (slot == nullptr) {
    for (TimedEvent& e : video_timing.slots) {
      if (e.active == 0) {
        slot = &e;
        break;
      }
    }
  }
  if (slot == nullptr) return false;
  *slot = TimedEvent{};
  slot->id = id;
  slot->due = video_timing.now + delay;
  slot->period = period;
  slot->active = 1;
  timed_events_recompute();
  return true;
}

bool timed_event_pop_due(uint32_t* id, uint64_t* due) {
  VideoTiming& vt = video_timing;
  if (vt.any_active == 0 || vt.now < vt.earliest_due) return false;
  TimedEvent* best = nullptr;
  for (TimedEvent& e : vt.slots) {
    if (e.active != 0 && e.due <= vt.now && (best == nullptr || e.due < best->due)) best = &e;
  }
  if (best == nullptr) return false;
  if (id != nullptr) *id = best->id;
  if (due != nullptr) *due = best->due;
  if (best->period != 0) {
    // Counted from the old due time, not from now, so a late call loses no period: with period 1,
    // due 1 and now 3, three calls return due times 1, 2 and 3 and the fourth returns false.
    best->due += best->period;
  } else {
    best->active = 0;
  }
  timed_events_recompute();
  return true;
}

void video_timing_reset() {
  std::memset(&video_timing, 0, sizeof video_timing);
  video_timing.retrace_period = 1;
  video_timing.fields_per_second = VIDEO_FIELDS_PER_SECOND;
  video_timing.bus_clock_hz = VIDEO_BUS_CLOCK_HZ;
  video_timing.ticks_per_field = VIDEO_BUS_CLOCK_HZ / VIDEO_FIELDS_PER_SECOND;
  timed_event_schedule(RETRACE_EVENT_ID, 1, 1);
}

void video_timing_configure(uint64_t period, uint64_t fields_per_second, uint64_t bus_clock_hz) {
  VideoTiming& vt = video_timing;
  vt.retrace_period = period != 0 ? period : 1;
  vt.fields_per_second = fields_per_second != 0 ? fields_per_second : VIDEO_FIELDS_PER_SECOND;
  vt.bus_clock_hz = bus_clock_hz != 0 ? bus_clock_hz : VIDEO_BUS_CLOCK_HZ;
  // A rate of 0 has been replaced by its default above, so the divisor is not 0. The defaults give
  // 40,500,000 / 60 = 675,000; a remainder would be dropped.
  vt.ticks_per_field = vt.bus_clock_hz / vt.fields_per_second;
  timed_events_clear();
  timed_event_schedule(RETRACE_EVENT_ID, vt.retrace_period, vt.retrace_period);
}

void video_timing_advance(uint64_t ticks) { timed_events_advance(ticks); }

bool video_timing_pop_retrace(uint64_t* increment) {
  uint32_t id = 0;
  if (!timed_event_pop_due(&id, nullptr) || id != RETRACE_EVENT_ID) return false;
  if (increment != nullptr) *increment = video_timing.ticks_per_field;
  return true;
}

uint64_t video_timing_retrace_period() { return video_timing.retrace_period; }

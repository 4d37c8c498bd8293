// Player 1's pad filter: the callback the host pad read runs over the four
// ports, which puts player 1's mapped controls into port 0 (the twelve
// actions with their toggles and latches, the sticks, the host camera's look
// and move input) and hosts the pad replay, the scripted gamepad and the pad
// recording. Also the pad module's pause-menu and cutscene notes. Game thread,
// under the pad mutex (the filter) or from PADRead (the notes).
#pragma once

#include <cstdint>

#include "sdk/pad/pad_hooks.h"

// True always: port 0 is connected.
bool pad_filter(PadState states[4]);
// Nothing sets it yet: no control asks for fast-forward.
bool pad_fast_forward_held();

// The pad read's notes; each change is said once.
void pad_filter_note_pause_menu(bool open);
void pad_filter_note_cutscene(bool playing);

// A SDL stick reading as the game's byte (dead zone `dz`, y inverted).
int8_t pad_axis_x(int32_t value, int32_t dz);
int8_t pad_axis_y(int32_t value, int32_t dz);
// The dead zone of a layout's percent setting.
int32_t pad_dead_zone(int32_t percent);

// SDL's event watch of the controls: the share or touchpad button, or a
// fresh M key, marks the frame; a fresh quick-state key (1, 2, F1 to F12) is
// queued for the run loop, so that a tap shorter than the time between two
// of its polls still counts. Runs on the thread that pumps SDL's events, as
// each event arrives; true always.
union SDL_Event;
bool pad_event_watch(void* user, SDL_Event* event);
// Adds the watch (after SDL started).
void pad_filter_watch_events();

// Latches, toggles, the idle stamp and the notes back at their start (tests).
void pad_filter_reset();

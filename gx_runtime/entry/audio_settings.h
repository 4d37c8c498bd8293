// The sound output's queue settings, read once at the runtime's start-up
// from DOL_AUDIO_PREBUFFER_MS and DOL_AUDIO_MAX_QUEUE_MS.
#pragma once

#include <cstdint>

// 20 to 500 ms; 40 when unset, empty or without digits.
int32_t gx_audio_prebuffer_ms_for(const char* text);
// Up to 1000 ms (250 when unset, empty or without digits), and never less
// than 100 ms above the prebuffer, so that a full prebuffer always fits.
int32_t gx_audio_max_queue_ms_for(const char* text, int32_t prebuffer_ms);

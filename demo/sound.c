/* The demo's sound, started once: a quiet tone through the audio DMA (the
 * effects the game's sound library would mix) and the music streamed from
 * the disc through the audio interface. */
#include "sdk.h"

#define DSP_DMA_START_HIGH (*(volatile uint16_t*)0xCC005030u)
#define DSP_DMA_START_LOW (*(volatile uint16_t*)0xCC005032u)
#define DSP_DMA_CONTROL (*(volatile uint16_t*)0xCC005036u)
#define DSP_DMA_ON 0x8000u
#define AI_CONTROL (*(volatile uint32_t*)0xCC006C00u)
#define AI_VOLUME (*(volatile uint32_t*)0xCC006C04u)
/* Stream playing at 32 kHz, the DSP at 32 kHz. */
#define AI_STREAM_PLAY 0x01u
#define AI_DSP_32K 0x40u

/* 10 ms at 32 kHz, played over and over: a 400 Hz square wave, quiet. */
#define TONE_FRAMES 320
#define TONE_HALF_PERIOD 40
#define TONE_LEVEL 1000

static int16_t tone[TONE_FRAMES * 2] __attribute__((aligned(32)));
static DVDFileInfo music;

void demo_sound_start(void) {
  for (int i = 0; i < TONE_FRAMES; ++i) {
    const int16_t level = (i / TONE_HALF_PERIOD) % 2 != 0 ? TONE_LEVEL : -TONE_LEVEL;
    tone[2 * i] = level;
    tone[2 * i + 1] = level;
  }
  DCFlushRange(tone, sizeof tone);
  const uint32_t physical = (uint32_t)tone & 0x03FFFFFFu;
  DSP_DMA_START_HIGH = (uint16_t)(physical >> 16);
  DSP_DMA_START_LOW = (uint16_t)physical;
  DSP_DMA_CONTROL = (uint16_t)(DSP_DMA_ON | sizeof tone / 32);
  if (DVDOpen("/music.dtk", &music)) DVDPrepareStreamAsync(&music, 0, 0, 0);
  AI_VOLUME = 0xFFFF;
  AI_CONTROL = AI_STREAM_PLAY | AI_DSP_32K;
  OSReport("demo: sound started\n");
}

/* The OS, VI and PAD calls of the demo's SDK layer. The host takes them over
 * by name (PADRead and PADInit are replaced, the VI calls are watched), so
 * these bodies are what would run without the host: each keeps its part of
 * the video or pad state in demo_system, which also keeps every body
 * distinct so that no two calls share an address. */
#include "sdk.h"

typedef struct {
  uint32_t started;
  const GXRenderModeObj* mode;
  void* next_frame_buffer;
  uint32_t black;
  uint32_t flushes;
  uint32_t retraces;
  uint32_t pad_ready;
  uint32_t motor;
  uint32_t flushed_bytes;
} DemoSystem;

DemoSystem demo_system;

void OSInit(void) { demo_system.started = 1; }

/* The console prints nothing without a debugger attached; the host prints. */
void OSReport(const char* format, ...) { (void)format; }

void DCFlushRange(void* address, uint32_t size) {
  (void)address;
  demo_system.flushed_bytes += size;
}

/* Display interrupt 0: bit 31 says the retrace line was reached (cleared by
 * writing 0), bit 28 enables it. Nothing takes the interrupt (external
 * interrupts stay off), so the wait below polls the status. */
#define VI_DISPLAY_INTERRUPT_0 (*(volatile uint32_t*)0xCC002030u)
#define VI_DI_STATUS 0x80000000u
#define VI_DI_ENABLE 0x10000000u

void VIInit(void) {
  demo_system.black = 1;
  VI_DISPLAY_INTERRUPT_0 = VI_DI_ENABLE;
}

void VIConfigure(const GXRenderModeObj* mode) { demo_system.mode = mode; }

void VISetNextFrameBuffer(void* frame_buffer) { demo_system.next_frame_buffer = frame_buffer; }

void VISetBlack(int black) { demo_system.black = (uint32_t)black; }

void VIFlush(void) { ++demo_system.flushes; }

void VIWaitForRetrace(void) {
  while ((VI_DISPLAY_INTERRUPT_0 & VI_DI_STATUS) == 0) {
  }
  VI_DISPLAY_INTERRUPT_0 = VI_DI_ENABLE;
  ++demo_system.retraces;
}

int PADInit(void) {
  demo_system.pad_ready = 1;
  return 1;
}

void PADControlMotor(int32_t channel, uint32_t command) {
  if (channel == 0) demo_system.motor = command;
}

/* No controller on any port. */
uint32_t PADRead(PADStatus* status) {
  for (int i = 0; i < PAD_CHANNELS; ++i) {
    PADStatus none = {0};
    none.err = -1;
    status[i] = none;
  }
  return 0;
}

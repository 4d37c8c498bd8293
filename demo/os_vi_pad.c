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
 * writing 0), bit 28 enables it. The PI passes it on when its mask bit is
 * set; the machine then enters __OSDispatchInterrupt (start.S) with this
 * context record current, and the handler counts the retrace. */
#define VI_DISPLAY_INTERRUPT_0 (*(volatile uint32_t*)0xCC002030u)
#define VI_DI_ENABLE 0x10000000u
#define PI_INTERRUPT_MASK (*(volatile uint32_t*)0xCC003004u)
#define PI_CAUSE_VI 0x00000100u
#define OS_CURRENT_CONTEXT (*(volatile uint32_t*)0x800000D4u)
#define MSR_EE 0x00008000u
#define MSR_POW 0x00040000u

/* The interrupted state, as the OS lays out a thread's context. */
static uint32_t interrupt_context[712 / 4] __attribute__((aligned(32)));
volatile uint32_t demo_retrace_count;  // written by the interrupt handler

static uint32_t read_msr(void) {
  uint32_t msr;
  __asm__ volatile("mfmsr %0" : "=r"(msr));
  return msr;
}

static void write_msr(uint32_t msr) { __asm__ volatile("mtmsr %0" : : "r"(msr) : "memory"); }

void VIInit(void) {
  demo_system.black = 1;
  OS_CURRENT_CONTEXT = (uint32_t)interrupt_context;
  VI_DISPLAY_INTERRUPT_0 = VI_DI_ENABLE;
  PI_INTERRUPT_MASK = PI_CAUSE_VI;
}

void VIConfigure(const GXRenderModeObj* mode) { demo_system.mode = mode; }

void VISetNextFrameBuffer(void* frame_buffer) { demo_system.next_frame_buffer = frame_buffer; }

void VISetBlack(int black) { demo_system.black = (uint32_t)black; }

void VIFlush(void) { ++demo_system.flushes; }

/* Interrupts are taken only here: the processor dozes with them on until the
 * handler has counted a retrace (at once when one came since the last wait,
 * its status still set), rather than spinning on the register. */
void VIWaitForRetrace(void) {
  const uint32_t msr = read_msr();
  const uint32_t seen = demo_retrace_count;
  while (demo_retrace_count == seen) write_msr(msr | MSR_EE | MSR_POW);
  write_msr(msr);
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

/* What the test programs and their harness share: where a program writes its
 * verdicts, their layout, and the constants both sides compare against.
 * Included by the cross-compiled C sources and by the host harness. */
#ifndef KV_TESTS_GUEST_GUEST_ABI_H
#define KV_TESTS_GUEST_GUEST_ABI_H

#include <stdint.h>

/* The verdict area: a fixed address above the program's data, outside every
 * loaded section, so the harness can clear it before each call. */
#define GUEST_RESULTS_ADDRESS 0x80380000u
#define GUEST_MAX_VERDICTS 256u

/* One check: the guest address of its name (a C string in the program's
 * read-only data), whether it held, and the two values compared. */
struct GuestVerdict {
  uint32_t name;
  uint32_t passed;
  uint32_t actual;
  uint32_t expected;
};

struct GuestResults {
  uint32_t count; /* may exceed GUEST_MAX_VERDICTS: the rest were dropped */
  uint32_t reserved[3];
  struct GuestVerdict verdicts[GUEST_MAX_VERDICTS];
};

/* The time base the harness sets before the mftb check. */
#define GUEST_TB_UPPER 0x01234567u
#define GUEST_TB_LOWER 0x89ABCDEFu

/* What the dispatch hook of the hooked-call check answers in r3. */
#define GUEST_HOOK_ANSWER 42u

#endif

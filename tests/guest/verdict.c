/* Appends verdicts to the result area the harness reads back. */
#include "verdict.h"

void check(const char* name, uint32_t actual, uint32_t expected) {
  struct GuestResults* r = (struct GuestResults*)GUEST_RESULTS_ADDRESS;
  const uint32_t i = r->count;
  if (i < GUEST_MAX_VERDICTS) {
    r->verdicts[i].name = (uint32_t)name;
    r->verdicts[i].passed = actual == expected;
    r->verdicts[i].actual = actual;
    r->verdicts[i].expected = expected;
  }
  r->count = i + 1;
}

/* The guest side of the verdicts: check() appends one to the result area. */
#ifndef KV_TESTS_GUEST_VERDICT_H
#define KV_TESTS_GUEST_VERDICT_H

#include "guest_abi.h"

void check(const char* name, uint32_t actual, uint32_t expected);

#endif

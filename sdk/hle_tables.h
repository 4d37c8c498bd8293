// The SDK emulation's hook tables: which SDK functions the host takes over,
// by name, and with which host function. The hook installer reads them in
// this order (table A, table B, the notify table); a later row that resolves
// to the same guest word overwrites an earlier one. Each SDK area adds its
// rows here, in the tables' fixed order, as its host functions come to exist.
//
// Also the shared stubs that answer many rows at once.
#pragma once

#include <cstddef>

#include "machine/hle/hle_rows.h"

struct Machine;

extern const HleTable hle_table_a;       // replace rows
extern const HleTable hle_table_b;       // replace rows
extern const HleTable hle_notify_table;  // notify rows

// Shared stubs. Plain functions with no state: other tables use them too.
void hle_noop(Machine* m);         // returns at once, r3 unchanged
void hle_zero_answer(Machine* m);  // r3 = 0
void hle_aram_base(Machine* m);    // r3 = 0x4000, ARInit and ARGetBaseAddress
void hle_aram_size(Machine* m);    // r3 = 16 MB

// The built-in table of the game executable's function names and guest
// addresses, and its look-ups. Host code finds every SDK and game function it
// hooks, calls or names through it: the hook installer, the interrupt delivery
// (`__OSDispatchInterrupt`), the dispatcher's logs and the traces.
//
// The table is a link-time data object: `guest_symbols` and
// `guest_symbol_count` are defined in a translation unit of their own. The
// game's table (machine/boot/guest_symbols_game.cpp) is a weak definition; a build
// that carries another table (one generated from a test program's ELF)
// defines both names strongly in an object file of its own, and that table
// takes over.
#pragma once

#include <cstdint>

struct GuestSymbol {
  uint32_t address;
  uint32_t reserved;  // 0
  const char* name;
};

// Sorted by address in non-decreasing order; names unique; one address may
// carry several names.
extern const GuestSymbol guest_symbols[];
extern const uint32_t guest_symbol_count;
// Whether the table is the game executable's own rather than that of a
// program of ours (the demo, a test program, one's own DOL): what the
// installers could not find in the game's code says nothing about another
// program, so those lines are only for the game's table.
extern const bool guest_symbols_are_the_games;

// The name of the record the binary search meets first at `address`, or null
// when no record has exactly that address.
const char* guest_symbol_name(uint32_t address);
// The address of the first record (in table order) named exactly `name`
// (case-sensitive), or 0 when none is.
uint32_t guest_symbol_address(const char* name);

// SDK addresses that the dispatcher's log names, resolved by the hook
// installer (0 until then).
struct KnownSdkAddress {
  uint32_t address;
  const char* name;
};
inline constexpr int KNOWN_SDK_ADDRESS_COUNT = 33;
extern KnownSdkAddress known_sdk_addresses[KNOWN_SDK_ADDRESS_COUNT];

// The name of the first known_sdk_addresses row whose address equals, or null.
const char* hle_known_address_name(uint32_t address);

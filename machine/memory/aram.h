// The ARAM store: the console's 16 MB auxiliary memory. The SDK emulation's
// ARAM functions fill it from main memory and copy it back; the guest also
// reaches it through the bus window 0x10000000-0x10FFFFFF. Addresses wrap
// modulo 16 MB byte by byte, so an access or copy past the end continues at
// the start. Quick states save and restore it through aram_buffer.
//
// Game thread only.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t ARAM_SIZE = 0x1000000;
inline constexpr uint32_t ARAM_ADDRESS_MASK = ARAM_SIZE - 1;
inline constexpr uint32_t ARAM_WINDOW_BASE = 0x10000000;

// Allocates the zero-filled store when absent; silent when allocation fails
// (the store stays absent, reads give 0 and writes do nothing).
void aram_alloc();
void aram_free();
// The store's bytes, or null while absent.
uint8_t* aram_buffer();

// Whether the address lies in the bus window 0x10000000-0x10FFFFFF.
bool aram_window_contains(uint32_t address);

// n bytes (1-8) big-endian from the ARAM address: the first byte is the most
// significant. 0 when absent or n is 0.
uint64_t aram_read(uint32_t address, uint8_t n);
// The n low bytes of the value, big-endian, from the ARAM address.
void aram_write(uint32_t address, uint64_t value, uint8_t n);

// DMA between guest main memory, addressed through the cached mirror
// (0x80000000 + offset), and ARAM. Only bytes whose main-memory side lies in
// the machine's RAM move; the rest of the range is dropped and recorded as
// an "aram" gap, so a guest-supplied address never reaches host memory
// outside RAM. Nothing moves while the store is absent or for length 0.
void aram_copy_from_main(Machine* m, uint32_t main_address, uint32_t aram_address, uint32_t length);
void aram_copy_to_main(Machine* m, uint32_t main_address, uint32_t aram_address, uint32_t length);

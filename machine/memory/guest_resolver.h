// Direct host pointers into the guest's stores of bytes: main memory through
// its physical address and both mirrors, and the two extra regions of plain
// memory (VMEM, 32 MB at 0x7E000000, and the locked cache, 16 KB at
// 0xE0000000), which the bus also serves to guest loads and stores.
//
// guest_to_host and guest_copy serve SDK functions that hand guest buffers to
// host code; the GuestResolver lets the GX side resolve guest ranges into
// host pointers on its own threads. memory_shutdown releases everything.
//
// Everything except guest_resolve runs on the game thread. guest_resolve also
// runs on the GX threads: it reads only the Machine's ram and ram_size and
// the ExtraRegions record, which are set before guest code runs and released
// only after memory_shutdown has withdrawn the renderer's access function.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t VMEM_BASE = 0x7E000000;
inline constexpr uint32_t VMEM_SIZE = 0x2000000;
inline constexpr uint32_t LOCKED_CACHE_BASE = 0xE0000000;
inline constexpr uint32_t LOCKED_CACHE_SIZE = 0x4000;

struct ExtraRegions {
  uint32_t vmem_base;
  uint32_t vmem_size;
  uint32_t lc_base;
  uint32_t lc_size;
  uint8_t* vmem;  // big-endian guest bytes, zero-filled; null when absent
  uint8_t* lc;
};
static_assert(offsetof(ExtraRegions, vmem_base) == 0);
static_assert(offsetof(ExtraRegions, vmem_size) == 4);
static_assert(offsetof(ExtraRegions, lc_base) == 8);
static_assert(offsetof(ExtraRegions, lc_size) == 12);
static_assert(offsetof(ExtraRegions, vmem) == 16);
static_assert(offsetof(ExtraRegions, lc) == 24);
static_assert(sizeof(ExtraRegions) == 32);

// The process-wide record, filled by the bus start-up.
extern ExtraRegions extra_regions;

// Fills the default layout and allocates both buffers zero-filled. On a
// failed allocation frees what was allocated, zeroes the record and returns
// false.
bool extra_regions_init(ExtraRegions* regions);
// Frees both buffers and zeroes the record, bases and sizes too.
void extra_regions_free(ExtraRegions* regions);

// n bytes big-endian when the access lies wholly in one region (VMEM tried
// first); false otherwise, also for no record or no out place.
bool extra_region_read(const ExtraRegions* regions, uint32_t address, uint8_t n, uint64_t* out);
bool extra_region_write(ExtraRegions* regions, uint32_t address, uint8_t n, uint64_t value);
// The byte's host pointer and the bytes to the end of its region, or null.
uint8_t* extra_region_to_host(const ExtraRegions* regions, uint32_t address, uint32_t* available);
uint8_t* locked_cache_region(uint32_t* size);
uint8_t* vmem_region(uint32_t* size);

// Main memory through the cached or uncached mirror only, or null.
uint8_t* guest_mirror_to_host(const Machine* m, uint32_t address, uint32_t* available);
// Physical address in main memory, then the mirrors, then the extra regions;
// null with 0 available otherwise. Never reaches the bus or ARAM.
uint8_t* guest_to_host(const Machine* m, uint32_t address, uint32_t* available);
// One host move (overlap-safe) when both ends resolve with the length
// available; otherwise byte by byte, in increasing order, through the guest
// accessors, which reach the bus for what is not main memory.
void guest_copy(const ExtraRegions* regions, Machine* m, uint32_t destination, uint32_t source,
                uint32_t length);
// The locked-cache DMA functions' copy: guest_copy over extra_regions.
void locked_cache_dma(Machine* m, uint32_t destination, uint32_t source, uint32_t length);

// Program shutdown: withdraws the renderer's memory access function, then
// frees the extra regions and the ARAM store.
void memory_shutdown();

// The resolver's answer.
struct GuestSpan {
  uint8_t* host;       // the range's first byte
  uint32_t address;    // as asked
  uint32_t size;       // as asked
  uint32_t available;  // bytes readable from host to the end of the store; at least size
  uint32_t kind;       // see guest_resolve
  uint32_t tag;        // the caller's, unchanged
};
static_assert(offsetof(GuestSpan, host) == 0);
static_assert(offsetof(GuestSpan, address) == 8);
static_assert(offsetof(GuestSpan, size) == 12);
static_assert(offsetof(GuestSpan, available) == 16);
static_assert(offsetof(GuestSpan, kind) == 20);
static_assert(offsetof(GuestSpan, tag) == 24);
static_assert(sizeof(GuestSpan) == 32);

// Address kinds asked of guest_resolve.
enum GuestAddressKind : uint32_t {
  GUEST_KIND_ANY = 0,       // physical first, then the mirrors, then the extra regions
  GUEST_KIND_VIRTUAL = 1,   // the mirrors, then the extra regions
  GUEST_KIND_PHYSICAL = 2,  // physical main memory only
};

using GuestMemoryCallback = bool (*)(void* user, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                                     GuestSpan* span);

// A plain record owned by whoever builds it. The owner sets ram_override and
// ram_override_size directly: a view of main memory from physical address 0.
struct GuestResolver {
  ExtraRegions* regions;  // may be null
  Machine* machine;       // may be null
  GuestMemoryCallback callback;
  void* user;
  uint8_t* ram_override;
  uint32_t ram_override_size;
};
static_assert(offsetof(GuestResolver, regions) == 0);
static_assert(offsetof(GuestResolver, machine) == 8);
static_assert(offsetof(GuestResolver, callback) == 16);
static_assert(offsetof(GuestResolver, user) == 24);
static_assert(offsetof(GuestResolver, ram_override) == 32);
static_assert(offsetof(GuestResolver, ram_override_size) == 40);
static_assert(sizeof(GuestResolver) == 48);

// Every field cleared, then callback and user set.
void guest_resolver_init(GuestResolver* resolver, GuestMemoryCallback callback, void* user);
// regions and machine set; callback, user and the override cleared.
void guest_resolver_init_machine(GuestResolver* resolver, ExtraRegions* regions, Machine* machine);
// True with the span filled when the whole range lies in one store (or the
// callback says so); the span is untouched on failure. A range is never
// shortened or split; a size of 0 always fails. Takes no lock, copies
// nothing; never reaches ARAM or the hardware registers.
bool guest_resolve(const GuestResolver* resolver, uint32_t address, uint32_t size, uint32_t kind,
                   uint32_t tag, GuestSpan* out);

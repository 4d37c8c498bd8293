// The bus behind everything the guest reaches outside main memory: a fixed
// table of 32 address regions, each with a read handler, a write handler and
// a context; the start-up that resets the device records and registers the
// sixteen regions of this system; the Machine's four hardware hooks; and the
// "MMIO" state block that carries the bus-side device state through quick
// states. An access that no region takes reads 0 or is dropped, is recorded
// in the gap registry and, with --mmio-log, printed.
//
// Game thread only, except renderer_memory_access, which the renderer calls
// on its own threads and which reads only what does not change after
// start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// True when the handler took the access (a read leaves its value in `out`
// when one is given); false hands the access on to the next row.
using MmioReadFn = bool (*)(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t* out);
using MmioWriteFn = bool (*)(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value);

struct MmioRegion {
  uint32_t base;
  uint32_t size;  // never 0; base + size never passes 2^32
  MmioReadFn read;
  MmioWriteFn write;  // at least one of the two
  void* context;      // handed unchanged to both handlers
  uint8_t in_use;
};

inline constexpr uint32_t MMIO_TABLE_ROWS = 32;

struct MmioTable {
  MmioRegion rows[MMIO_TABLE_ROWS];  // used in registration order
};

// The table of the run.
extern MmioTable mmio_table;

void mmio_table_clear(MmioTable* table);
// Fills the first free row; false (nothing changed) for a missing table, a
// size of 0, a region past 2^32, no handler or a full table.
bool mmio_register(MmioTable* table, uint32_t base, uint32_t size, MmioReadFn read, MmioWriteFn write,
                   void* context);
// Offers the access to the rows in table order; an access that no row takes
// is recorded as an "mmio" gap and answers false.
bool mmio_dispatch_read(MmioTable* table, Machine* m, uint32_t address, uint8_t size, uint64_t* out);
bool mmio_dispatch_write(MmioTable* table, Machine* m, uint32_t address, uint8_t size, uint64_t value);

// The hardware block an unmapped address falls in ("PE", "off-map", ...),
// for the gap registry.
const char* mmio_area_name(uint32_t address);
// The device name of an "[mmio]" line.
const char* mmio_log_device(uint32_t address);

// Once, after guest memory, the DOL and the boot block and before the SRAM
// file and the hooks: resets the device records, allocates ARAM and the
// extra regions, registers the regions, installs the Machine's hooks and
// hands the renderer its view of guest memory. False, with a message, when a
// step fails; the program then ends.
bool mmio_bus_init(Machine* m);

// The Machine's hooks that mmio_bus_init installs.
uint64_t mmio_read_hook(Machine* m, uint32_t address, uint8_t size);
void mmio_write_hook(Machine* m, uint32_t address, uint64_t value, uint8_t size);
uint32_t eciwx_log_hook(Machine* m, uint32_t address);
void ecowx_log_hook(Machine* m, uint32_t address, uint32_t value);

// --mmio-log: print every unmapped access and every eciwx/ecowx.
void mmio_set_log(bool on);

// The renderer's guest-memory access (HostHooks slot 13): resolves the range
// over the Machine and the extra regions. False, writing nothing, without a
// Machine or an out place; else the host pointer and bytes available, or none
// and 0.
bool renderer_memory_access(Machine* m, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                            uint8_t** host, uint32_t* available);

// Once, after the disc image is opened: the DI cover is closed when a disc is
// in, and the DI interrupt follows.
void di_set_cover(bool closed);

// The "MMIO" state block, stored as it lies in host memory.
struct MmioBlock {
  uint32_t exi[15];  // channels 0-2: status, DMA address, DMA length, control, data
  uint8_t zero_60[4];
  uint32_t di[10];
  uint8_t zero_104[16];
  uint16_t cp[22];  // status, control, clear, perf select, 0x0A, reserved, sixteen FIFO halves
  uint16_t pe[16];
  uint16_t mi[64];
  uint8_t zero_324[4];
  uint16_t efb_last_x;
  uint16_t efb_last_y;
  uint8_t efb_last_kind;
  uint8_t zero_333[3];
  uint32_t efb_last_color;
  uint32_t efb_last_z;
  uint64_t efb_counters[6];  // colour pokes, Z pokes, colour peeks, Z peeks, other accesses, pictures
  uint8_t zero_392[22];      // where the pictures and their size are not stored
  uint16_t bbox[4];          // min x, max x, min y, max y
  uint8_t bbox_tracking;
  uint8_t zero_423;
  uint64_t bbox_pokes;
  uint32_t pi_fifo_base;
  uint32_t pi_fifo_end;
  uint32_t pi_fifo_write_pointer;
  uint8_t pi_fifo_wrapped;
  uint8_t pi_fifo_registers_written;
  uint8_t gather_buffer[32];
  uint8_t zero_478[2];
  uint32_t gather_fill;
  uint8_t zero_484[4];
};
static_assert(sizeof(MmioBlock) == 488);
static_assert(offsetof(MmioBlock, zero_60) == 60);
static_assert(offsetof(MmioBlock, di) == 64);
static_assert(offsetof(MmioBlock, cp) == 120);
static_assert(offsetof(MmioBlock, pe) == 164);
static_assert(offsetof(MmioBlock, mi) == 196);
static_assert(offsetof(MmioBlock, efb_last_x) == 328);
static_assert(offsetof(MmioBlock, efb_last_kind) == 332);
static_assert(offsetof(MmioBlock, efb_last_color) == 336);
static_assert(offsetof(MmioBlock, efb_counters) == 344);
static_assert(offsetof(MmioBlock, zero_392) == 392);
static_assert(offsetof(MmioBlock, bbox) == 414);
static_assert(offsetof(MmioBlock, bbox_tracking) == 422);
static_assert(offsetof(MmioBlock, bbox_pokes) == 424);
static_assert(offsetof(MmioBlock, pi_fifo_base) == 432);
static_assert(offsetof(MmioBlock, pi_fifo_write_pointer) == 440);
static_assert(offsetof(MmioBlock, pi_fifo_wrapped) == 444);
static_assert(offsetof(MmioBlock, gather_buffer) == 446);
static_assert(offsetof(MmioBlock, gather_fill) == 480);

inline constexpr size_t MMIO_BLOCK_SIZE = sizeof(MmioBlock);
size_t mmio_block_size();
void mmio_block_save(uint8_t* destination);
void mmio_block_load(const uint8_t* source);

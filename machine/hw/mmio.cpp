// The MMIO region table, its lookups, the bus start-up with the sixteen
// regions of this system and their handlers, the Machine's hooks and the
// "MMIO" state block.
#include "machine/hw/mmio.h"

#include <cstdio>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/device_hooks.h"
#include "machine/hw/di.h"
#include "machine/hw/graphics/cp.h"
#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/graphics/gather_pipe.h"
#include "machine/hw/graphics/pe.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/hw/interrupts.h"
#include "machine/hw/mi.h"
#include "machine/hw/serial/exi.h"
#include "machine/hw/serial/sram.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_resolver.h"
#include "platform/log_line.h"

// Routes guest accesses outside main memory to the device models. mmio_bus_init resets the
// devices, allocates the extra regions, fills mmio_table and only then installs the hooks. From
// there a load or store enters a hook, which walks the rows in order until a handler answers true;
// an access that no row takes is recorded as a gap, and a read of it gives 0. The small handlers
// adapt the device calls to the common signature. The save and load functions copy the same device
// globals to and from one flat block.
MmioTable mmio_table;

namespace {

uint8_t mmio_log_enabled = 0;

// Decides whether a row may be offered an access: it needs a handler for that direction, and the
// whole access must lie inside the region. With base 0xCC00100A and size 2, a 2-byte access at the
// base fits, while a 4-byte one there does not and moves on to later rows.
bool row_takes(const MmioRegion& row, uint32_t address, uint8_t size, bool write) {
  if (row.in_use != 1 || (write ? row.write == nullptr : row.read == nullptr)) return false;
  if (row.size == 0 || uint64_t(row.base) + row.size > (uint64_t(1) << 32)) return false;
  if (address < row.base || address - row.base >= row.size) return false;
  // Compares the bytes left in the region with the size instead of adding address and size, which
  // could wrap in 32 bits near the top of the address space.
  return row.size - (address - row.base) >= size;
}

// The gap's key is the exact address, so neighbouring registers get separate keys. The guest pc
// goes along to show where the access came from, or 0 when there is no Machine.
void record_unmapped(const Machine* m, uint32_t address, bool write) {
  char key[16];
  std::snprintf(key, sizeof key, "0x%08X", address);
  gap_record("mmio", write ? "unknown-write" : "unknown-read", key, m != nullptr ? m->cpu.pc : 0,
             mmio_area_name(address));
}

// Region handlers. "Taken" rows answer true for every address in their
// window even when the model ignores the access; the PE and MI rows and the
// extra regions answer what the model answers.

bool cp_region_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!cp_claims(address)) return false;
  if (out != nullptr) *out = cp_read(static_cast<CpRegisters*>(context), address, size);
  return true;
}

bool cp_region_write(void* context, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  if (!cp_claims(address)) return false;
  auto* cp = static_cast<CpRegisters*>(context);
  cp_write(cp, address, size, uint32_t(value));
  // The deferral flag is taken from the control register as the model now holds it, not from the
  // written value, because the write may have gone to another register or had another size. It
  // therefore has to follow cp_write.
  set_pe_token_deferral((cp_read(cp, CP_BASE + 2, 2) & CP_CONTROL_PE_TOKEN_DEFER) != 0);
  return true;
}

bool pe_region_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  return pe_read(static_cast<PeRegisters*>(context), address, size, out);
}

bool pe_region_write(void* context, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  return pe_write(static_cast<PeRegisters*>(context), address, size, value);
}

bool mi_region_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  return mi_read(static_cast<MiRegisters*>(context), address, size, out);
}

bool mi_region_write(void* context, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  return mi_write(static_cast<MiRegisters*>(context), address, size, value);
}

bool extra_region_bus_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  // The model always gets a real place to write to, and the caller's out changes only once the
  // model has accepted the access.
  uint64_t value = 0;
  if (!extra_region_read(static_cast<ExtraRegions*>(context), address, size, &value)) return false;
  if (out != nullptr) *out = value;
  return true;
}

bool extra_region_bus_write(void* context, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  return extra_region_write(static_cast<ExtraRegions*>(context), address, size, value);
}

bool aram_window_read(void*, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!aram_window_contains(address)) return false;
  if (out != nullptr) *out = aram_read(address, size);
  return true;
}

bool aram_window_write(void*, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  if (!aram_window_contains(address)) return false;
  // aram_write takes the value before the size, the reverse of the handler's own parameter order.
  aram_write(address, value, size);
  return true;
}

bool audio_region_read(void*, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!device_audio_mmio_claims(address)) return false;
  if (out != nullptr) *out = device_audio_mmio_read(address, size);
  return true;
}

bool audio_region_write(void*, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  if (!device_audio_mmio_claims(address)) return false;
  device_audio_mmio_write(address, size, value);
  return true;
}

bool interrupt_region_read(void*, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!interrupt_bus_claims(address)) return false;
  if (out != nullptr) *out = interrupt_bus_read(address, size);
  return true;
}

bool interrupt_region_write(void*, Machine*, uint32_t address, uint8_t size, uint64_t value) {
  if (!interrupt_bus_claims(address)) return false;
  interrupt_bus_write(address, size, value);
  return true;
}

bool di_region_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!di_claims(address)) return false;
  auto* di = static_cast<DiRegisters*>(context);
  if (out != nullptr) *out = di_read(di, address, size);
  // The interrupt line is derived again from the DI registers after every claimed access, reads
  // included, so it never depends on which register was touched.
  set_di_interrupt(di_interrupt_pending(di));
  return true;
}

bool di_region_write(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value) {
  if (!di_claims(address)) return false;
  auto* di = static_cast<DiRegisters*>(context);
  di_write(di, m, address, size, uint32_t(value));
  // Must come after di_write, since the write can change the state that di_interrupt_pending looks
  // at.
  set_di_interrupt(di_interrupt_pending(di));
  return true;
}

// The sixteen regions in registration order. Rows 5 and 6 take their base
// and size from the extra regions after they are allocated.
struct RegionRow {
  uint32_t base;
  uint32_t size;
  MmioReadFn read;
  MmioWriteFn write;
  void* context;
};

constexpr uint32_t EFB_BASE = 0xC8000000;
constexpr uint32_t EFB_SIZE = 0x04000000;

// Order matters where windows overlap. The PE row covers 0xCC001000-0xCC00101F and so contains the
// two bytes at 0xCC00100A, which also have an interrupt row further down; the interrupt handler
// sees an access there only when the PE model has refused it.
bool register_regions(MmioTable* table) {
  // Built on each call rather than as a constant, because the extra regions' bases and sizes are
  // known only at run time. Calling this before extra_regions_init would register whatever those
  // fields held earlier.
  const RegionRow rows[] = {
      {CP_BASE, CP_WINDOW_SIZE, cp_region_read, cp_region_write, &cp_registers},
      {0xCC001000, 0x20, pe_region_read, pe_region_write, &pe_registers},
      {0xCC004000, 0x80, mi_region_read, mi_region_write, &mi_registers},
      {EFB_BASE, EFB_SIZE, efb_region_read, efb_region_write, &efb_access},
      {extra_regions.vmem_base, extra_regions.vmem_size, extra_region_bus_read, extra_region_bus_write,
       &extra_regions},
      {extra_regions.lc_base, extra_regions.lc_size, extra_region_bus_read, extra_region_bus_write,
       &extra_regions},
      {ARAM_WINDOW_BASE, ARAM_SIZE, aram_window_read, aram_window_write, nullptr},
      {GATHER_PIPE_BASE, GATHER_PIPE_SIZE, nullptr, gx_fifo_region_write, nullptr},
      {0xCC005000, 0x40, audio_region_read, audio_region_write, nullptr},
      {0xCC006C00, 0x20, audio_region_read, audio_region_write, nullptr},
      {0xCC00100A, 0x2, interrupt_region_read, interrupt_region_write, nullptr},
      {0xCC002000, 0x80, interrupt_region_read, interrupt_region_write, nullptr},
      {0xCC003000, 0x40, interrupt_region_read, interrupt_region_write, nullptr},
      {0xCC006400, 0x100, interrupt_region_read, interrupt_region_write, nullptr},
      {EXI_BASE, EXI_WINDOW_SIZE, exi_region_read, exi_region_write, &exi_registers},
      {DI_BASE, DI_WINDOW_SIZE, di_region_read, di_region_write, &di_registers},
  };
  // Stops at the first row that is refused; the rows before it stay in the table.
  for (const RegionRow& row : rows) {
    if (!mmio_register(table, row.base, row.size, row.read, row.write, row.context)) return false;
  }
  return true;
}

}  // namespace

void mmio_table_clear(MmioTable* table) {
  if (table != nullptr) *table = MmioTable{};
}

bool mmio_register(MmioTable* table, uint32_t base, uint32_t size, MmioReadFn read, MmioWriteFn write,
                   void* context) {
  // The sum is made in 64 bits so that a region may end exactly at 2^32: base 0xFFFFFF00 with size
  // 0x100 passes, with size 0x200 it is refused. Overlap with existing rows is not checked; the
  // earlier row simply gets the first offer.
  if (table == nullptr || size == 0 || uint64_t(base) + size > (uint64_t(1) << 32)) return false;
  if (read == nullptr && write == nullptr) return false;
  for (MmioRegion& row : table->rows) {
    // Rows are never released one by one, only by mmio_table_clear, so the first free row is also
    // the one after the last used and table order equals registration order.
    if (row.in_use == 1) continue;
    row = MmioRegion{base, size, read, write, context, 1};
    return true;
  }
  return false;
}

bool mmio_dispatch_read(MmioTable* table, Machine* m, uint32_t address, uint8_t size, uint64_t* out) {
  // These refusals return before the gap registry is reached, so they leave no record.
  if (table == nullptr || size == 0) return false;
  for (const MmioRegion& row : table->rows) {
    // A handler that answers false does not end the search. That lets a later, overlapping row
    // take the access, and a gap is recorded only after all rows have been passed over.
    if (row_takes(row, address, size, false) && row.read(row.context, m, address, size, out)) return true;
  }
  record_unmapped(m, address, false);
  return false;
}

bool mmio_dispatch_write(MmioTable* table, Machine* m, uint32_t address, uint8_t size, uint64_t value) {
  if (table == nullptr || size == 0) return false;
  for (const MmioRegion& row : table->rows) {
    // Stops at the first handler that accepts, so one store is never taken by two devices.
    if (row_takes(row, address, size, true) && row.write(row.context, m, address, size, value)) return true;
  }
  record_unmapped(m, address, true);
  return false;
}

// The ranges are whole hardware blocks, wider than the registered windows, so an access just past
// a window still gets its block's name: 0xCC004080 lies outside the 0x80-byte MI window and yields
// "MI".
const char* mmio_area_name(uint32_t address) {
  struct Area {
    uint32_t first;
    uint32_t last;
    const char* name;
  };
  static constexpr Area AREAS[] = {
      {0xCC000000, 0xCC000FFF, "CP"},           {0xCC001000, 0xCC001FFF, "PE"},
      {0xCC002000, 0xCC002FFF, "VI"},           {0xCC003000, 0xCC003FFF, "PI"},
      {0xCC004000, 0xCC004FFF, "MI"},           {0xCC005000, 0xCC005FFF, "DSP/AI"},
      {0xCC006000, 0xCC0063FF, "DI"},           {0xCC006400, 0xCC0067FF, "SI"},
      {0xCC006800, 0xCC006BFF, "EXI"},          {0xCC006C00, 0xCC006FFF, "AI-stream"},
      {0xCC007000, 0xCC00FFFF, "GX-FIFO/WPAR"},
  };
  if (address >= 0xC8000000 && address <= 0xCBFFFFFF) return "EFB";
  for (const Area& area : AREAS) {
    if (address >= area.first && address <= area.last) return area.name;
  }
  return "off-map";
}

const char* mmio_log_device(uint32_t address) {
  // Clearing the low ten bits compares in steps of 0x400, because DI, SI and EXI share one 0x1000
  // block: 0xCC006814 becomes 0xCC006800 and gives "EXI".
  switch (address & 0xFFFFFC00u) {
    case 0xCC006000:
      return "DI";
    case 0xCC006400:
      return "SI";
    case 0xCC006800:
      return "EXI";
    default:
      break;
  }
  if (address >= 0xCC000000 && address <= 0xCC008FFF) {
    // The shift yields the number of the 0x1000 block: 0xCC005012 gives 5, hence "DSP/AI". Block 1
    // ends up as "MMIO" here, although mmio_area_name calls it "PE".
    switch ((address - 0xCC000000) >> 12) {
      case 0:
        return "CP";
      case 2:
        return "VI";
      case 3:
        return "PI";
      case 4:
        return "MI";
      case 5:
        return "DSP/AI";
      case 8:
        return "PE/GX FIFO";
      default:
        break;  // blocks 1, 6 and 7 take no name here
    }
  }
  if (address >= 0xC8000000 && address <= 0xCBFFFFFF) return "EFB";
  return "MMIO";
}

// The order of the steps carries dependencies, and m must not be null, since the hooks are stored
// in it and its RAM is handed to the renderer at the end.
bool mmio_bus_init(Machine* m) {
  aram_alloc();
  device_audio_init();
  interrupts_init();

  exi_reset(&exi_registers);
  // Has to follow exi_reset, which overwrites the whole record including the device pointer;
  // attached earlier, the SRAM would be lost and transfers would never complete.
  exi_attach_device(&exi_registers, sram_transfer, nullptr);
  sram_reset();

  di_reset(&di_registers);
  cp_reset(&cp_registers);
  pe_reset(&pe_registers);
  mi_reset(&mi_registers);
  efb_reset(&efb_access);
  pe_link_efb(&pe_registers, &efb_access);

  // Must succeed before register_regions, which copies the bases and sizes of these regions into
  // the table.
  if (!extra_regions_init(&extra_regions)) {
    log_topic("mmio", "failed to allocate guest memory regions");
    return false;
  }

  // Starting from an empty table keeps rows of an earlier start-up from staying ahead of the new
  // ones.
  mmio_table_clear(&mmio_table);
  if (!register_regions(&mmio_table)) {
    log_topic("mmio", "failed to register runtime MMIO regions");
    // The extra regions were allocated just above, so this failure path has to give them back.
    extra_regions_free(&extra_regions);
    return false;
  }

  m->mmio_read = mmio_read_hook;
  m->mmio_write = mmio_write_hook;
  m->eciwx_hook = eciwx_log_hook;
  m->ecowx_hook = ecowx_log_hook;

  host_set_memory_access(renderer_memory_access, m);
  device_renderer_set_guest_ram(m->ram, m->ram_size);
  return true;
}

uint64_t mmio_read_hook(Machine* m, uint32_t address, uint8_t size) {
  // Starts at 0 because the dispatcher leaves its result here.
  uint64_t out = 0;
  if (mmio_dispatch_read(&mmio_table, m, address, size, &out)) return out;
  // The flag governs only the printed line; the gap was already recorded by the dispatcher.
  if (mmio_log_enabled == 1) {
    log_topic("mmio", "read%u  %-10s 0x%08X -> 0", unsigned(size) * 8, mmio_log_device(address), address);
  }
  return 0;
}

void mmio_write_hook(Machine* m, uint32_t address, uint64_t value, uint8_t size) {
  // The most frequent hardware store skips the table.
  if ((address & 0xFFFFFFE0u) == GATHER_PIPE_BASE) {
    gx_fifo_region_write(nullptr, m, address, size, value);
    return;
  }
  // The dispatch must stay on the left of the &&: with the log flag first, stores would reach no
  // device while logging is off.
  if (!mmio_dispatch_write(&mmio_table, m, address, size, value) && mmio_log_enabled == 1) {
    log_topic("mmio", "write%u %-10s 0x%08X <- 0x%llX", unsigned(size) * 8, mmio_log_device(address), address,
              static_cast<unsigned long long>(value));
  }
}

// External control accesses never enter the region table; a read always yields 0, and a write
// through ecowx_log_hook is dropped.
uint32_t eciwx_log_hook(Machine*, uint32_t address) {
  if (mmio_log_enabled == 1) log_topic("mmio", "eciwx %-10s 0x%08X -> 0", mmio_log_device(address), address);
  return 0;
}

void ecowx_log_hook(Machine*, uint32_t address, uint32_t value) {
  if (mmio_log_enabled == 1) {
    log_topic("mmio", "ecowx %-10s 0x%08X <- 0x%08X", mmio_log_device(address), address, value);
  }
}

void mmio_set_log(bool on) { mmio_log_enabled = on ? 1 : 0; }

bool renderer_memory_access(Machine* m, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                            uint8_t** host, uint32_t* available) {
  if (m == nullptr || host == nullptr || available == nullptr) return false;
  // Resolver and span live on the stack of the calling thread, so concurrent renderer calls share
  // no scratch state.
  GuestResolver resolver{};
  guest_resolver_init_machine(&resolver, &extra_regions, m);
  GuestSpan span{};
  if (!guest_resolve(&resolver, address, size, kind, tag, &span)) {
    *host = nullptr;
    *available = 0;
    return false;
  }
  *host = span.host;
  *available = span.available;
  return true;
}

void di_set_cover(bool closed) {
  di_cover_update(&di_registers, closed);
  // A cover change can alter the pending state without any guest access, so the line is updated
  // here as the DI handlers do.
  set_di_interrupt(di_interrupt_pending(&di_registers));
}

size_t mmio_block_size() { return MMIO_BLOCK_SIZE; }

// Fills a local block and copies it out in one go, so destination needs MMIO_BLOCK_SIZE bytes but
// no particular alignment. A change of layout here must be mirrored in mmio_block_load.
void mmio_block_save(uint8_t* destination) {
  if (destination == nullptr) return;
  // Zeroed first so that the zero_ fields are written as 0 and equal device states give equal
  // bytes.
  MmioBlock b{};
  static_assert(sizeof(exi_registers.channel) == sizeof(b.exi));
  // Only the channels are stored. The attached device and its user pointer are host addresses,
  // meaningless in a later run, and loading leaves the current ones in place.
  std::memcpy(b.exi, exi_registers.channel, sizeof b.exi);
  static_assert(sizeof(DiRegisters) == sizeof(b.di));
  std::memcpy(b.di, &di_registers, sizeof b.di);
  static_assert(sizeof(CpRegisters) == sizeof(b.cp));
  std::memcpy(b.cp, &cp_registers, sizeof b.cp);
  std::memcpy(b.pe, pe_registers.reg, sizeof b.pe);
  std::memcpy(b.mi, mi_registers.reg, sizeof b.mi);

  auto efb_held = efb_hold();  // the main thread may be storing a picture
  const EfbAccess& efb = efb_access;
  b.efb_last_x = efb.last_x;
  b.efb_last_y = efb.last_y;
  b.efb_last_kind = efb.last_kind;
  b.efb_last_color = efb.last_color;
  b.efb_last_z = efb.last_z;
  // mmio_block_load reads these back by index, so the order is part of the stored format.
  const uint64_t counters[6] = {efb.color_pokes, efb.z_pokes,        efb.color_peeks,
                                efb.z_peeks,     efb.other_accesses, efb.pictures};
  std::memcpy(b.efb_counters, counters, sizeof counters);
  b.bbox[0] = efb.bbox_min_x;
  b.bbox[1] = efb.bbox_max_x;
  b.bbox[2] = efb.bbox_min_y;
  b.bbox[3] = efb.bbox_max_y;
  b.bbox_tracking = efb.bbox_tracking;
  b.bbox_pokes = efb.bbox_pokes;
  // Released as soon as the EFB fields are copied; the FIFO and gather pipe state below is not
  // covered by the hold.
  efb_held.unlock();

  b.pi_fifo_base = pi_fifo.base;
  b.pi_fifo_end = pi_fifo.end;
  b.pi_fifo_write_pointer = pi_fifo.write_pointer;
  b.pi_fifo_wrapped = pi_fifo.wrapped;
  b.pi_fifo_registers_written = pi_fifo.registers_written;
  std::memcpy(b.gather_buffer, gather_pipe.buffer, sizeof b.gather_buffer);
  b.gather_fill = gather_pipe.fill;
  std::memcpy(destination, &b, sizeof b);
}

// The source must hold a full MMIO_BLOCK_SIZE bytes; no length is passed or checked. Device state
// is replaced directly, without going through the register write handlers, so loading a control
// value starts no transfer.
void mmio_block_load(const uint8_t* source) {
  if (source == nullptr) return;
  MmioBlock b;
  std::memcpy(&b, source, sizeof b);
  std::memcpy(exi_registers.channel, b.exi, sizeof b.exi);
  std::memcpy(&di_registers, b.di, sizeof b.di);
  std::memcpy(&cp_registers, b.cp, sizeof b.cp);
  std::memcpy(pe_registers.reg, b.pe, sizeof b.pe);
  std::memcpy(mi_registers.reg, b.mi, sizeof b.mi);

  // The current pictures and their size stay as they are.
  auto efb_held = efb_hold();  // the main thread may be storing a picture
  EfbAccess& efb = efb_access;
  efb.last_x = b.efb_last_x;
  efb.last_y = b.efb_last_y;
  efb.last_kind = b.efb_last_kind;
  efb.last_color = b.efb_last_color;
  efb.last_z = b.efb_last_z;
  efb.color_pokes = b.efb_counters[0];
  efb.z_pokes = b.efb_counters[1];
  efb.color_peeks = b.efb_counters[2];
  efb.z_peeks = b.efb_counters[3];
  efb.other_accesses = b.efb_counters[4];
  efb.pictures = b.efb_counters[5];
  // This field is not in the block; the live value is kept, cut down to its lowest bit.
  efb.owned &= 1;
  efb.bbox_min_x = b.bbox[0];
  efb.bbox_max_x = b.bbox[1];
  efb.bbox_min_y = b.bbox[2];
  efb.bbox_max_y = b.bbox[3];
  efb.bbox_tracking = b.bbox_tracking;
  efb.bbox_pokes = b.bbox_pokes;
  efb_held.unlock();

  pi_fifo.base = b.pi_fifo_base;
  pi_fifo.end = b.pi_fifo_end;
  pi_fifo.write_pointer = b.pi_fifo_write_pointer;
  // Both flags are reduced to their lowest bit, so a stored 3 comes back as 1 and no value other
  // than 0 or 1 enters the record.
  pi_fifo.wrapped = b.pi_fifo_wrapped & 1;
  pi_fifo.registers_written = b.pi_fifo_registers_written & 1;
  std::memcpy(gather_pipe.buffer, b.gather_buffer, sizeof b.gather_buffer);
  // A stored count of a full block or more cannot be pending: the pipe starts empty.
  gather_pipe.fill = b.gather_fill < GATHER_PIPE_SIZE ? b.gather_fill : 0;
}

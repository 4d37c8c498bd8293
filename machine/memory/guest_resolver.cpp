// Host pointers into main memory and the extra regions, guest-to-guest
// copies, the GX side's resolver and the release of the stores at shutdown.
#include "machine/memory/guest_resolver.h"

#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/hle/host_hooks.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"

// Turns guest addresses into host pointers by trying main memory first and then the two heap
// buffers held in this shared record. Each lookup also yields the bytes left to the end of the
// store it hit, and callers compare their length with that before touching the pointer. Copies use
// the pointers when both sides fit and otherwise go through the byte accessors, while
// guest_resolve puts an override buffer and a callback ahead of the machine. The buffers exist
// only between extra_regions_init and extra_regions_free; outside that span region lookups miss.
ExtraRegions extra_regions;

namespace {

// Whether an access of n bytes lies wholly in the region; the comparisons
// are arranged so that none of them can overflow.
bool in_region(const uint8_t* buffer, uint32_t base, uint32_t size, uint32_t address, uint32_t n) {
  // The order matters: address >= base keeps the subtraction from wrapping, and n <= size does the
  // same for size - n. With base 0x1000, size 0x100 and n 4, address 0x10FC passes (0xFC <= 0xFC)
  // and 0x10FD fails. An absent buffer or n of 0 never matches.
  return buffer != nullptr && address >= base && n != 0 && n <= size && address - base <= size - n;
}

// The host bytes of an n-byte access lying wholly in one region, VMEM
// first, with the bytes from there to the region's end; or null.
uint8_t* region_bytes(const ExtraRegions* regions, uint32_t address, uint32_t n, uint32_t* to_end = nullptr) {
  // On a miss to_end is left unwritten, so a caller that reads it must set it beforehand.
  if (regions == nullptr) return nullptr;
  if (in_region(regions->vmem, regions->vmem_base, regions->vmem_size, address, n)) {
    if (to_end != nullptr) *to_end = regions->vmem_size - (address - regions->vmem_base);
    return regions->vmem + (address - regions->vmem_base);
  }
  if (in_region(regions->lc, regions->lc_base, regions->lc_size, address, n)) {
    if (to_end != nullptr) *to_end = regions->lc_size - (address - regions->lc_base);
    return regions->lc + (address - regions->lc_base);
  }
  return nullptr;
}

// The mirror offset of an address in main memory, or false.
bool mirror_offset(const Machine* m, uint32_t address, uint32_t* offset) {
  // The lower bound is tested before subtracting because an address below the base would wrap to a
  // large offset. Both mirrors give the same offset: 0x80001000 and 0xC0001000 both yield 0x1000.
  if (address >= GUEST_CACHED_BASE && address - GUEST_CACHED_BASE < m->ram_size) {
    *offset = address - GUEST_CACHED_BASE;
    return true;
  }
  if (address >= GUEST_UNCACHED_BASE && address - GUEST_UNCACHED_BASE < m->ram_size) {
    *offset = address - GUEST_UNCACHED_BASE;
    return true;
  }
  return false;
}

bool make_span(uint8_t* host, uint32_t available, uint32_t address, uint32_t size, uint32_t kind,
               uint32_t tag, GuestSpan* out) {
  // A span is all or nothing: a range that runs past the end of its store is refused, not
  // shortened, and out keeps its old contents.
  if (host == nullptr || available < size) return false;
  *out = GuestSpan{host, address, size, available, kind, tag};
  return true;
}

}  // namespace

bool extra_regions_init(ExtraRegions* regions) {
  // The record is overwritten without freeing what it held, so it must not own buffers on entry.
  // Both buffers start zero-filled.
  if (regions == nullptr) return false;
  *regions = ExtraRegions{VMEM_BASE, VMEM_SIZE, LOCKED_CACHE_BASE, LOCKED_CACHE_SIZE, nullptr, nullptr};
  regions->vmem = static_cast<uint8_t*>(std::calloc(VMEM_SIZE, 1));
  regions->lc = static_cast<uint8_t*>(std::calloc(LOCKED_CACHE_SIZE, 1));
  // One failed allocation undoes the other, so callers see either both regions or neither.
  if (regions->vmem == nullptr || regions->lc == nullptr) {
    extra_regions_free(regions);
    return false;
  }
  return true;
}

void extra_regions_free(ExtraRegions* regions) {
  // Clearing the record after the frees makes a repeated call harmless, since free accepts null.
  if (regions == nullptr) return;
  std::free(regions->vmem);
  std::free(regions->lc);
  *regions = ExtraRegions{};
}

bool extra_region_read(const ExtraRegions* regions, uint32_t address, uint8_t n, uint64_t* out) {
  // A uint64_t holds at most 8 bytes; n of 0 is turned away later by in_region. On failure out is
  // untouched.
  if (out == nullptr || n > 8) return false;
  const uint8_t* p = region_bytes(regions, address, n);
  if (p == nullptr) return false;
  uint64_t value = 0;
  // The first byte ends up most significant: bytes 12 34 with n 2 give 0x1234.
  for (uint32_t i = 0; i < n; ++i) value = (value << 8) | p[i];
  *out = value;
  return true;
}

bool extra_region_write(ExtraRegions* regions, uint32_t address, uint8_t n, uint64_t value) {
  if (n > 8) return false;
  uint8_t* p = region_bytes(regions, address, n);
  if (p == nullptr) return false;
  // Mirror image of the read: value 0x1234 with n 2 stores 12 and then 34, and bits above the n
  // low bytes are dropped.
  for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(value >> (8 * (n - 1 - i)));
  return true;
}

uint8_t* extra_region_to_host(const ExtraRegions* regions, uint32_t address, uint32_t* available) {
  // Probing a single byte finds the region without demanding a length. The zero set here is what
  // the caller receives on a miss.
  uint32_t to_end = 0;
  uint8_t* p = region_bytes(regions, address, 1, &to_end);
  if (available != nullptr) *available = to_end;
  return p;
}

uint8_t* locked_cache_region(uint32_t* size) {
  if (size != nullptr) *size = extra_regions.lc != nullptr ? extra_regions.lc_size : 0;
  return extra_regions.lc;
}

uint8_t* vmem_region(uint32_t* size) {
  if (size != nullptr) *size = extra_regions.vmem != nullptr ? extra_regions.vmem_size : 0;
  return extra_regions.vmem;
}

uint8_t* guest_mirror_to_host(const Machine* m, uint32_t address, uint32_t* available) {
  uint32_t offset = 0;
  if (m == nullptr || m->ram == nullptr || !mirror_offset(m, address, &offset)) {
    if (available != nullptr) *available = 0;
    return nullptr;
  }
  if (available != nullptr) *available = m->ram_size - offset;
  return m->ram + offset;
}

uint8_t* guest_to_host(const Machine* m, uint32_t address, uint32_t* available) {
  if (m != nullptr && m->ram != nullptr) {
    // An address below ram_size is taken as a plain RAM offset before the mirrors are tried, so
    // 0x1000 and 0x80001000 reach the same byte. The mem_read and mem_write accessors do not
    // accept that low form as RAM.
    if (address < m->ram_size) {
      if (available != nullptr) *available = m->ram_size - address;
      return m->ram + address;
    }
    if (uint8_t* p = guest_mirror_to_host(m, address, available)) return p;
  }
  // A mirror miss has already set available to 0; this call overwrites it with its own result.
  return extra_region_to_host(&extra_regions, address, available);
}

namespace {

// guest_to_host with an explicit regions record, for guest_copy.
uint8_t* resolve_for_copy(const ExtraRegions* regions, const Machine* m, uint32_t address,
                          uint32_t* available) {
  if (m != nullptr && m->ram != nullptr) {
    if (address < m->ram_size) {
      *available = m->ram_size - address;
      return m->ram + address;
    }
    if (uint8_t* p = guest_mirror_to_host(m, address, available)) return p;
  }
  return extra_region_to_host(regions, address, available);
}

}  // namespace

void guest_copy(const ExtraRegions* regions, Machine* m, uint32_t destination, uint32_t source,
                uint32_t length) {
  if (length == 0) return;
  uint32_t destination_available = 0;
  uint32_t source_available = 0;
  uint8_t* to = resolve_for_copy(regions, m, destination, &destination_available);
  const uint8_t* from = resolve_for_copy(regions, m, source, &source_available);
  // Both sides must be contiguous for the whole length. memmove is needed because the two ranges
  // may overlap in the same store.
  if (to != nullptr && from != nullptr && destination_available >= length && source_available >= length) {
    std::memmove(to, from, length);
    return;
  }
  if (m == nullptr) return;  // the accessors need a machine; nothing else serves the bytes
  // Here each byte is decoded separately, so a range may run out of RAM partway and its remaining
  // bytes go to the MMIO hooks.
  for (uint32_t k = 0; k < length; ++k) mem_write8(m, destination + k, mem_read8(m, source + k));
}

void locked_cache_dma(Machine* m, uint32_t destination, uint32_t source, uint32_t length) {
  guest_copy(&extra_regions, m, destination, source, length);
}

void memory_shutdown() {
  host_set_memory_access(nullptr, nullptr);
  // Both releases leave null pointers behind, so a second shutdown frees nothing.
  extra_regions_free(&extra_regions);
  aram_free();
}

void guest_resolver_init(GuestResolver* resolver, GuestMemoryCallback callback, void* user) {
  if (resolver == nullptr) return;
  *resolver = GuestResolver{};
  resolver->callback = callback;
  resolver->user = user;
}

void guest_resolver_init_machine(GuestResolver* resolver, ExtraRegions* regions, Machine* machine) {
  if (resolver == nullptr) return;
  // The resolver only borrows these pointers, so both must outlive it.
  resolver->regions = regions;
  resolver->machine = machine;
  // The callback has to be null, because guest_resolve would otherwise ask it and never reach the
  // machine.
  resolver->callback = nullptr;
  resolver->user = nullptr;
  resolver->ram_override = nullptr;
  resolver->ram_override_size = 0;
}

bool guest_resolve(const GuestResolver* resolver, uint32_t address, uint32_t size, uint32_t kind,
                   uint32_t tag, GuestSpan* out) {
  if (resolver == nullptr || out == nullptr) return false;

  if (resolver->ram_override != nullptr && size != 0) {
    const uint32_t override_size = resolver->ram_override_size;
    bool found = false;
    uint32_t offset = 0;
    // A kind that is neither virtual nor physical tries the address as a plain offset first and
    // then as a mirror address.
    if (kind != GUEST_KIND_VIRTUAL && address < override_size) {
      offset = address;
      found = true;
    } else if (kind != GUEST_KIND_PHYSICAL) {
      if (address - GUEST_CACHED_BASE < override_size) {
        offset = address - GUEST_CACHED_BASE;
        found = true;
      } else if (address - GUEST_UNCACHED_BASE < override_size) {
        offset = address - GUEST_UNCACHED_BASE;
        found = true;
      }
    }
    // A range that does not fit the override falls through to the sources below. With a 0x100-byte
    // override, offset 0xF0 and size 0x20, only 0x10 bytes remain, so the override is passed over.
    if (found && override_size - offset >= size) {
      *out = GuestSpan{resolver->ram_override + offset, address, size, override_size - offset, kind, tag};
      return true;
    }
  }

  if (resolver->callback != nullptr) {
    GuestSpan answer{};
    // An installed callback has the final word: its refusal is not followed by a machine lookup.
    if (!resolver->callback(resolver->user, address, size, kind, tag, &answer)) return false;
    if (size == 0 || answer.host == nullptr || answer.available < size) return false;
    // Only host and available are taken from the callback; the rest is restated from the request.
    answer.address = address;
    answer.size = size;
    answer.kind = kind;
    answer.tag = tag;
    *out = answer;
    return true;
  }

  const Machine* m = resolver->machine;
  const bool have_ram = m != nullptr && m->ram != nullptr;
  if (size == 0) return false;
  uint32_t available = 0;
  switch (kind) {
    case GUEST_KIND_ANY: {
      if (have_ram && address < m->ram_size) {
        // The span reports the kind that matched, not GUEST_KIND_ANY. Once the address is inside
        // RAM, a size too large fails here without trying the regions.
        return make_span(m->ram + address, m->ram_size - address, address, size, GUEST_KIND_PHYSICAL, tag,
                         out);
      }
      uint8_t* p = have_ram ? guest_mirror_to_host(m, address, &available) : nullptr;
      if (p == nullptr) p = extra_region_to_host(resolver->regions, address, &available);
      return make_span(p, available, address, size, GUEST_KIND_VIRTUAL, tag, out);
    }
    case GUEST_KIND_VIRTUAL: {
      uint8_t* p = have_ram ? guest_mirror_to_host(m, address, &available) : nullptr;
      if (p == nullptr) p = extra_region_to_host(resolver->regions, address, &available);
      return make_span(p, available, address, size, GUEST_KIND_VIRTUAL, tag, out);
    }
    case GUEST_KIND_PHYSICAL:
      // Physical requests accept plain RAM offsets only; mirrors and extra regions are not
      // consulted.
      if (!have_ram || address >= m->ram_size) return false;
      return make_span(m->ram + address, m->ram_size - address, address, size, GUEST_KIND_PHYSICAL, tag, out);
    default:
      return false;
  }
}

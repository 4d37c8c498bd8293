// Guest reads for the front end. The fast path checks the whole range against
// the view for whichever base it took, so a garbage address from a GX stream
// can never yield a pointer outside the view.
#include "gx_runtime/threads/guest_access.h"

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/trace/gx_trace.h"

namespace {

constexpr uint32_t CACHED_BASE = 0x80000000;
constexpr uint32_t UNCACHED_BASE = 0xC0000000;

// Main thread writes while no decoding runs; the decoding thread reads.
GuestMemoryAccessFn accessor = nullptr;
Machine* accessor_context = nullptr;
uint8_t* view = nullptr;
uint32_t view_size = 0;
bool tracing = false;
// Also the render sink's, which keeps a pointer to whichever the front end
// was given.
GuestResolver resolver{};
GuestResolver recording{};  // passes every answered read through the trace's memory delta

bool fits(uint32_t offset, uint32_t size) { return offset < view_size && size <= view_size - offset; }

bool fast_path(uint32_t address, uint32_t size, uint32_t kind, uint32_t tag, GuestSpan* span) {
  if (view == nullptr || size == 0 || tracing) return false;
  uint32_t offset = 0;
  uint32_t answer_kind = 0;
  if (kind != GUEST_KIND_VIRTUAL && address < view_size) {
    offset = address;
    answer_kind = GUEST_KIND_PHYSICAL;
  } else if (kind != GUEST_KIND_PHYSICAL) {
    offset = address - CACHED_BASE;
    if (address < CACHED_BASE || offset >= view_size) offset = address - UNCACHED_BASE;
    answer_kind = GUEST_KIND_VIRTUAL;
  } else {
    return false;
  }
  if (!fits(offset, size)) return false;
  *span = {view + offset, address, size, view_size - offset, answer_kind, tag};
  return true;
}

}  // namespace

bool gx_resolve_guest_read(void*, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                           GuestSpan* span) {
  if (accessor == nullptr || span == nullptr) return false;
  if (fast_path(address, size, kind, tag, span)) return true;
  uint8_t* host = nullptr;
  uint32_t available = 0;
  if (!accessor(accessor_context, address, size, kind, tag, &host, &available) || host == nullptr ||
      available < size)
    return false;
  *span = {host, address, size, available, kind, tag};
  return true;
}

bool gx_layer_guest_resolver(void*, uint32_t address, uint32_t length, uint32_t access, int32_t purpose,
                             const uint8_t** host, uint32_t* available) {
  const uint32_t kind = access == GUEST_KIND_VIRTUAL || access == GUEST_KIND_PHYSICAL ? access : 0;
  const uint32_t tag = purpose >= 1 && purpose <= 6 ? static_cast<uint32_t>(purpose) : 0;
  GuestSpan span{};
  if (!gx_resolve_guest_read(nullptr, address, length, kind, tag, &span)) return false;
  *host = span.host;
  *available = span.available;
  return true;
}

uint64_t gx_guest_bytes_behind(const uint8_t* host) {
  const auto within = [host](const uint8_t* base, uint32_t size) -> uint64_t {
    if (base == nullptr || host < base || host >= base + size) return 0;
    return size - static_cast<uint64_t>(host - base);
  };
  uint32_t vmem_size = 0;
  uint32_t lc_size = 0;
  uint8_t* vmem = vmem_region(&vmem_size);
  uint8_t* lc = locked_cache_region(&lc_size);
  if (const uint64_t n = within(view, view_size)) return n;
  if (const uint64_t n = within(vmem, vmem_size)) return n;
  return within(lc, lc_size);
}

bool gx_memory_accessor_installed() { return accessor != nullptr; }

void gx_set_memory_accessor(GuestMemoryAccessFn function, Machine* context) {
  accessor = function;
  accessor_context = context;
  gx_emit_layer_resolver(function != nullptr);
  if (function == nullptr) {
    frontend_attach_resolver(nullptr);
    gxcore_sink().embedded.resolver = nullptr;
    decoder_set_accessor_installed(false);
    return;
  }
  guest_resolver_init(&resolver, gx_resolve_guest_read, nullptr);
  if (view != nullptr && !tracing) {
    resolver.ram_override = view;
    resolver.ram_override_size = view_size;
  }
  if (tracing) {
    trace_set_resolver(&resolver);
    recording = trace_recording_resolver();
    frontend_attach_resolver(&recording);
  } else {
    frontend_attach_resolver(&resolver);
  }
  // The sink finds the texels of each texture packet through the same reads
  // as the front end: without them a draw record carries its texture
  // unresolved and the planner draws it untextured.
  gxcore_sink().embedded.resolver = tracing ? &recording : &resolver;
  decoder_reset();
  decoder_set_accessor_installed(true);
}

void gx_set_guest_ram_view(uint8_t* ram, uint32_t size) {
  view = ram;
  view_size = ram != nullptr ? size : 0;
}

void gx_set_trace_armed(bool armed) { tracing = armed; }

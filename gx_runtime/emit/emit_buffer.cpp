// The host-emitted GX byte buffer and the host extension commands.
#include "gx_runtime/emit/emit_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gx_runtime/threads/guest_access.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"

namespace {

// The buffer is emptied once a frame; a frame that still piles up more than
// this (a runaway loop) loses its commands rather than wrapping the 32-bit
// length. The whole frame goes, not its tail, so that no command is left
// cut in half for the command processor.
constexpr uint64_t MAX_EMIT_BYTES = 1u << 30;

// Only the first `length` bytes of `bytes` hold commands; the rest of `capacity` is room kept for
// later frames. Spans are offsets rather than pointers, so they stay right when growth moves the
// storage.
struct EmitBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;
  std::vector<GxEmitSpan> guest;
  bool last_span_closed = false;  // a display list's: nothing joins it
  bool overflowed = false;        // until the next flush
};
EmitBuffer emit;
GxLayerHooks layer{};

// The display list being recorded: its bounded buffer belongs to whoever
// opened it.
struct OpenList {
  // `length` never passes `capacity`, since an append that does not fit leaves it unchanged.
  bool open = false;
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
};
OpenList open_list;

// True when the bytes were the open list's to take (kept when they fit
// whole, dropped otherwise).
bool into_open_list(const void* bytes, uint32_t n) {
  if (!open_list.open) return false;
  // The sum is taken in 64 bits so that it cannot wrap. A dropped append does not close the list:
  // with 30 of 32 bytes used, a 5-byte command is lost but a later 2-byte one still goes in.
  if (uint64_t{open_list.length} + n <= open_list.capacity) {
    std::memcpy(open_list.bytes + open_list.length, bytes, n);
    open_list.length += n;
  }
  return true;
}

// More than a test: the append that would cross the limit empties the buffer and its spans. From
// then on every append is refused until a flush or a discard clears the flag, so the log line
// appears once per overflow.
bool room_for(uint32_t n) {
  if (emit.overflowed) return false;
  if (uint64_t{emit.length} + n <= MAX_EMIT_BYTES) return true;
  emit.overflowed = true;
  log_topic("gx", "GX command buffer over %llu bytes in one frame: the frame's commands dropped",
            static_cast<unsigned long long>(MAX_EMIT_BYTES));
  emit.length = 0;
  emit.guest.clear();
  return false;
}

// Host bytes, into the open list or the buffer.
void append_host(const uint8_t* bytes, uint32_t n) {
  // The open list is asked first, so bytes recorded into it neither count towards the frame's
  // limit nor are refused after an overflow.
  if (into_open_list(bytes, n) || !room_for(n)) return;
  if (emit.length + n <= emit.capacity) {
    std::memcpy(emit.bytes.get() + emit.length, bytes, n);
    emit.length += n;
  } else {
    gx_emit_grow_append(bytes, n);
  }
}

template <typename T>
void put_be(uint8_t* out, T value) {
  // The highest byte goes first whatever the host's byte order: 0x1234 is shifted by 8 to give
  // 0x12, then by 0 to give 0x34.
  for (size_t k = 0; k < sizeof(T); ++k) out[k] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - k)));
}

template <typename T>
void append_be(T value) {
  uint8_t bytes[sizeof(T)];
  put_be(bytes, value);
  append_host(bytes, sizeof(T));
}

}  // namespace

// Each of these four is an append of its own, so a nearly full display list can take one value and
// drop the next. Values that belong to one command go through GxCommand instead.
void gx_emit_u8(uint8_t value) { append_be(value); }
void gx_emit_u16(uint16_t value) { append_be(value); }
void gx_emit_u32(uint32_t value) { append_be(value); }
void gx_emit_u64(uint64_t value) { append_be(value); }

namespace {

template <typename T>
void command_put(uint8_t* bytes, uint32_t& length, uint32_t capacity, T value) {
  // Checked before the write, so `length` stays within the command's own array.
  if (length + sizeof(T) > capacity) std::abort();  // a command longer than any the host writes
  put_be(bytes + length, value);
  length += sizeof(T);
}

}  // namespace

GxCommand& GxCommand::u8(uint8_t value) {
  command_put(bytes_, length_, sizeof bytes_, value);
  return *this;
}
GxCommand& GxCommand::u16(uint16_t value) {
  command_put(bytes_, length_, sizeof bytes_, value);
  return *this;
}
GxCommand& GxCommand::u32(uint32_t value) {
  command_put(bytes_, length_, sizeof bytes_, value);
  return *this;
}
GxCommand& GxCommand::u64(uint64_t value) {
  command_put(bytes_, length_, sizeof bytes_, value);
  return *this;
}
// The bytes stay in the command, so a second emit() appends the same command again.
void GxCommand::emit() const { append_host(bytes_, length_); }

// Writes to the frame buffer even while a display list is open; the append helpers here ask the
// list before they call it. With capacity 100, length 90 and 200 new bytes, the new capacity is
// max(200, 290) = 290. The cap at the limit cannot cut below the need, because room_for has
// already accepted the sum.
void gx_emit_grow_append(const void* bytes, uint32_t n) {
  if (!room_for(n)) return;
  const auto capacity = static_cast<uint32_t>(
      std::min(std::max(uint64_t{emit.capacity} * 2, uint64_t{emit.length} + n), MAX_EMIT_BYTES));
  auto grown = std::make_unique<uint8_t[]>(capacity);
  // Before the first growth there is no old storage, and memcpy must not be given a null source.
  if (emit.length != 0) std::memcpy(grown.get(), emit.bytes.get(), emit.length);
  // Copied before the old storage is released on the next line, so `bytes` may point into the
  // buffer itself.
  std::memcpy(grown.get() + emit.length, bytes, n);
  emit.bytes = std::move(grown);
  emit.capacity = capacity;
  emit.length += n;
}

namespace {

void append_guest(const void* bytes, uint32_t n, bool own_span) {
  // An empty run stops here so that it leaves no zero-length span.
  if (n == 0 || into_open_list(bytes, n) || !room_for(n)) return;
  // The start is taken before the append, because both branches below move the length.
  const uint32_t at = emit.length;
  if (emit.length + n <= emit.capacity) {
    std::memcpy(emit.bytes.get() + emit.length, bytes, n);
    emit.length += n;
  } else {
    gx_emit_grow_append(bytes, n);
  }
  // A span is extended only when it ends exactly where the new bytes begin. After a span {0, 8}, 4
  // more guest bytes at 8 make it {0, 12}; with a 5-byte host command between, they start at 13
  // and get a span of their own. As spans are added only at the end, the list stays sorted without
  // overlaps.
  const bool joins = !own_span && !emit.last_span_closed && !emit.guest.empty() &&
                     emit.guest.back().offset + emit.guest.back().length == at;
  if (joins) {
    emit.guest.back().length += n;
  } else {
    emit.guest.push_back({at, n});
  }
  // Remembered for the next append: guest bytes right after a display list touch its span but must
  // not join it.
  emit.last_span_closed = own_span;
}

}  // namespace

void gx_emit_guest_bytes(const void* bytes, uint32_t n) { append_guest(bytes, n, false); }
void gx_emit_guest_list(const void* bytes, uint32_t n) { append_guest(bytes, n, true); }

void gx_emit_flush() {
  // Cleared before the early return, because an overflow leaves the length at 0 and appends would
  // otherwise stay refused.
  emit.overflowed = false;
  if (emit.length == 0) return;
  // Without a layer the bytes are still emptied below, so they do not pile up. The hook reads the
  // live storage and must not append to it: growth would free the bytes it is reading.
  if (layer.run_commands != nullptr)
    layer.run_commands(emit.bytes.get(), emit.length, true, emit.guest.data(),
                       static_cast<uint32_t>(emit.guest.size()));
  emit.length = 0;
  emit.guest.clear();
  emit.last_span_closed = false;
}

void gx_emit_discard() {
  emit.overflowed = false;
  emit.length = 0;
  emit.guest.clear();
  emit.last_span_closed = false;
}

void gx_emit_begin_display_list(uint8_t* buffer, uint32_t capacity) {
  // A null buffer opens nothing, so appends go on into the frame buffer.
  open_list = OpenList{buffer != nullptr, buffer, buffer != nullptr ? capacity : 0, 0};
}

uint32_t gx_emit_end_display_list() {
  const uint32_t length = open_list.open ? open_list.length : 0;
  open_list = OpenList{};
  return length;
}

bool gx_emit_display_list_open() { return open_list.open; }

void gx_emit_set_array(uint32_t attribute, uint64_t host, uint32_t bytes, uint32_t stride, uint8_t flag) {
  // Attributes 9 to 20 give arrays 0 to 11; 25 shares array 1 with attribute 10. Anything below 9
  // would wrap, so callers must keep to the listed values.
  const uint32_t array = attribute == 25 ? 1 : attribute - 9;
  GxCommand()
      .u8(GX_HOST_EXTENSION_OPCODE)
      .u16(static_cast<uint16_t>(HOST_SET_ARRAY + array))
      .u64(host)
      .u32(bytes)
      .u8(flag)
      .emit();
  // The stride travels in a normal register load, of which only the low 8 bits are kept.
  GxCommand().u8(0x08).u8(static_cast<uint8_t>(0xB0 + array)).u32(stride & 0xFF).emit();
}

void gx_set_num_tex_gens(uint8_t n) {
  // The layer's shadow changes at once, while the command takes effect only when the buffer or the
  // recorded list is run.
  if (layer.set_tex_gen_count != nullptr) layer.set_tex_gen_count(n);
  GxCommand().u8(0x10).u32(0x0000103F).u32(n).emit();
}

void gx_emit_untextured_state() {
  if (layer.untextured_before_texgens != nullptr) layer.untextured_before_texgens();
  gx_set_num_tex_gens(0);
  if (layer.untextured_after_texgens != nullptr) layer.untextured_after_texgens();
}

void gx_layer_log_state() {
  if (layer.state_lines == nullptr) return;
  std::vector<std::string> lines;
  layer.state_lines(lines);
  // Passed through "%s" so that a percent sign in a line is not read as a format.
  for (const std::string& line : lines) log_topic("gfx", "%s", line.c_str());
}

void gx_emit_set_layer_hooks(const GxLayerHooks* hooks) {
  // Must come before the slots are replaced: afterwards the old layer's clear function is no
  // longer known here.
  if (layer.clear_guest_resolver != nullptr) layer.clear_guest_resolver();
  layer = hooks != nullptr ? *hooks : GxLayerHooks{};
  if (gx_memory_accessor_installed()) gx_emit_layer_resolver(true);
}

void gx_emit_layer_resolver(bool installed) {
  if (installed) {
    if (layer.set_guest_resolver != nullptr) layer.set_guest_resolver(gx_layer_guest_resolver, nullptr);
  } else if (layer.clear_guest_resolver != nullptr) {
    layer.clear_guest_resolver();
  }
}

const uint8_t* gx_emit_data() { return emit.bytes.get(); }
uint32_t gx_emit_length() { return emit.length; }
uint32_t gx_emit_capacity() { return emit.capacity; }
const std::vector<GxEmitSpan>& gx_emit_guest_spans() { return emit.guest; }
// Unlike a flush or a discard, this frees the storage, and it also abandons an open display list.
void gx_emit_reset() {
  emit = EmitBuffer{};
  open_list = OpenList{};
}

void gx_layer_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(GxLayerHooks, run_commands),
      HOOK_SLOT(GxLayerHooks, set_tex_gen_count),
      HOOK_SLOT(GxLayerHooks, untextured_before_texgens),
      HOOK_SLOT(GxLayerHooks, untextured_after_texgens),
      HOOK_SLOT(GxLayerHooks, state_lines),
      HOOK_SLOT(GxLayerHooks, set_guest_resolver),
      HOOK_SLOT(GxLayerHooks, clear_guest_resolver),
  };
  static_assert(hook_slots_cover<GxLayerHooks>(slots));
  census.add("GxLayerHooks", layer, slots);
}

// The host-emitted GX byte buffer and the host extension commands.
#include "gx_runtime/emit/emit_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/hook_census.h"
#include "platform/log_line.h"

namespace {

// The buffer is emptied once a frame; a frame that still piles up more than
// this (a runaway loop) loses its commands rather than wrapping the 32-bit
// length. The whole frame goes, not its tail, so that no command is left
// cut in half for the command processor.
constexpr uint64_t MAX_EMIT_BYTES = 1u << 30;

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

template <typename T>
void append_be(T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t k = 0; k < sizeof(T); ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - k)));
  if (!room_for(sizeof(T))) return;
  if (emit.length + sizeof(T) <= emit.capacity) {
    std::memcpy(emit.bytes.get() + emit.length, bytes, sizeof(T));
    emit.length += sizeof(T);
  } else {
    gx_emit_grow_append(bytes, sizeof(T));
  }
}

}  // namespace

void gx_emit_u8(uint8_t value) { append_be(value); }
void gx_emit_u16(uint16_t value) { append_be(value); }
void gx_emit_u32(uint32_t value) { append_be(value); }
void gx_emit_u64(uint64_t value) { append_be(value); }

void gx_emit_grow_append(const void* bytes, uint32_t n) {
  if (!room_for(n)) return;
  const auto capacity = static_cast<uint32_t>(
      std::min(std::max(uint64_t{emit.capacity} * 2, uint64_t{emit.length} + n), MAX_EMIT_BYTES));
  auto grown = std::make_unique<uint8_t[]>(capacity);
  if (emit.length != 0) std::memcpy(grown.get(), emit.bytes.get(), emit.length);
  std::memcpy(grown.get() + emit.length, bytes, n);
  emit.bytes = std::move(grown);
  emit.capacity = capacity;
  emit.length += n;
}

namespace {

void append_guest(const void* bytes, uint32_t n, bool own_span) {
  if (n == 0 || !room_for(n)) return;
  const uint32_t at = emit.length;
  if (emit.length + n <= emit.capacity) {
    std::memcpy(emit.bytes.get() + emit.length, bytes, n);
    emit.length += n;
  } else {
    gx_emit_grow_append(bytes, n);
  }
  const bool joins = !own_span && !emit.last_span_closed && !emit.guest.empty() &&
                     emit.guest.back().offset + emit.guest.back().length == at;
  if (joins) {
    emit.guest.back().length += n;
  } else {
    emit.guest.push_back({at, n});
  }
  emit.last_span_closed = own_span;
}

}  // namespace

void gx_emit_guest_bytes(const void* bytes, uint32_t n) { append_guest(bytes, n, false); }
void gx_emit_guest_list(const void* bytes, uint32_t n) { append_guest(bytes, n, true); }

void gx_emit_flush() {
  emit.overflowed = false;
  if (emit.length == 0) return;
  if (layer.run_commands != nullptr)
    layer.run_commands(emit.bytes.get(), emit.length, true, emit.guest.data(),
                       static_cast<uint32_t>(emit.guest.size()));
  emit.length = 0;
  emit.guest.clear();
  emit.last_span_closed = false;
}

void gx_emit_set_array(uint32_t attribute, uint64_t host, uint32_t bytes, uint32_t stride, uint8_t flag) {
  const uint32_t array = attribute == 25 ? 1 : attribute - 9;
  gx_emit_u8(GX_HOST_EXTENSION_OPCODE);
  gx_emit_u16(static_cast<uint16_t>(HOST_SET_ARRAY + array));
  gx_emit_u64(host);
  gx_emit_u32(bytes);
  gx_emit_u8(flag);
  gx_emit_u8(0x08);
  gx_emit_u8(static_cast<uint8_t>(0xB0 + array));
  gx_emit_u32(stride & 0xFF);
}

void gx_set_num_tex_gens(uint8_t n) {
  if (layer.set_tex_gen_count != nullptr) layer.set_tex_gen_count(n);
  gx_emit_u8(0x10);
  gx_emit_u32(0x0000103F);
  gx_emit_u32(n);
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
  for (const std::string& line : lines) log_topic("gfx", "%s", line.c_str());
}

void gx_emit_set_layer_hooks(const GxLayerHooks* hooks) {
  layer = hooks != nullptr ? *hooks : GxLayerHooks{};
}

const uint8_t* gx_emit_data() { return emit.bytes.get(); }
uint32_t gx_emit_length() { return emit.length; }
uint32_t gx_emit_capacity() { return emit.capacity; }
const std::vector<GxEmitSpan>& gx_emit_guest_spans() { return emit.guest; }
void gx_emit_reset() { emit = EmitBuffer{}; }

void gx_layer_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(GxLayerHooks, run_commands),
      HOOK_SLOT(GxLayerHooks, set_tex_gen_count),
      HOOK_SLOT(GxLayerHooks, untextured_before_texgens),
      HOOK_SLOT(GxLayerHooks, untextured_after_texgens),
      HOOK_SLOT(GxLayerHooks, state_lines),
  };
  static_assert(hook_slots_cover<GxLayerHooks>(slots));
  census.add("GxLayerHooks", layer, slots);
}

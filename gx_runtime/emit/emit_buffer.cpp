// The host-emitted GX byte buffer and the host extension commands.
#include "gx_runtime/emit/emit_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/hook_census.h"

namespace {

struct EmitBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;
};
EmitBuffer emit;
GxLayerHooks layer{};

template <typename T>
void append_be(T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t k = 0; k < sizeof(T); ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - k)));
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
  const uint32_t capacity = std::max(emit.capacity * 2, emit.length + n);
  auto grown = std::make_unique<uint8_t[]>(capacity);
  if (emit.length != 0) std::memcpy(grown.get(), emit.bytes.get(), emit.length);
  std::memcpy(grown.get() + emit.length, bytes, n);
  emit.bytes = std::move(grown);
  emit.capacity = capacity;
  emit.length += n;
}

void gx_emit_flush() {
  if (emit.length == 0) return;
  if (layer.run_commands != nullptr) layer.run_commands(emit.bytes.get(), emit.length);
  emit.length = 0;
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

void gx_emit_set_layer_hooks(const GxLayerHooks* hooks) {
  layer = hooks != nullptr ? *hooks : GxLayerHooks{};
}

const uint8_t* gx_emit_data() { return emit.bytes.get(); }
uint32_t gx_emit_length() { return emit.length; }
uint32_t gx_emit_capacity() { return emit.capacity; }
void gx_emit_reset() { emit = EmitBuffer{}; }

void gx_layer_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(GxLayerHooks, run_commands),
      HOOK_SLOT(GxLayerHooks, set_tex_gen_count),
      HOOK_SLOT(GxLayerHooks, untextured_before_texgens),
      HOOK_SLOT(GxLayerHooks, untextured_after_texgens),
  };
  static_assert(hook_slots_cover<GxLayerHooks>(slots));
  census.add("GxLayerHooks", layer, slots);
}

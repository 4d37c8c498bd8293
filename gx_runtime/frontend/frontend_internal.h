// What the front end's own files share: the writable context, the event
// queue, the error and the resolves. Private to gx_runtime/frontend/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gx_runtime/frontend/retail_frontend.h"

struct ArraySpanOut {
  GuestSpan span;
  uint8_t array;
  uint32_t stride;  // 0 when never written
  uint32_t bytes;
};

RetailFrontendContext& frontend_mutable_context();
// The next event of the queue, zeroed with its kind set; null once the queue
// holds FRONTEND_MAX_EVENTS (later events of the batch are dropped).
StreamEvent* frontend_queue_event(uint32_t kind);
void frontend_set_error(const char* message, uint8_t opcode, uint64_t offset, uint32_t d0 = 0,
                        uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0);
// Copies command bytes into the byte window and queues a fifo-bytes event.
bool frontend_record_bytes(const uint8_t* bytes, size_t length);
bool frontend_resolve_array(uint8_t array, uint32_t bytes, ArraySpanOut* out);
// One BP command word: the shadow, its events, then textures, TLUTs and
// copies. False only for a copy that cannot be made.
bool frontend_bp_write(uint32_t word);
uint64_t frontend_draw_xf_made();

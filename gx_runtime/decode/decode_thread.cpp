// The decode thread's loop, the record walk of one FIFO buffer and the three
// ways bytes reach the front end.
#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/timing/gx_timing.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "platform/log_line.h"

namespace {

// Decode thread (or the calling thread when the GX threads are off), except
// the atomics, which other threads read.
struct Decoder {
  // Gates the parsing of raw FIFO bytes, the display list walk and the array mirror. Bytes are
  // still counted and ring slots still published while it is false.
  bool frontend_active = false;
  // While false, array records and display lists are dropped whole, and the reuse digest is 0.
  bool renderer_up = false;
  // Outlasts the frame: a rejected display list or array sets it, and it stays set until
  // decoder_reset() or until an accessor is installed.
  bool frontend_failed = false;
  // The milder failure: rejected raw FIFO bytes set it, and the next frame end clears it.
  bool rest_of_frame_dropped = false;
  bool accessor_installed = false;
  // Points at memory the decoder does not own; the address arrives in a FIFO_GUEST_RAM record.
  const uint8_t* guest_ram = nullptr;
  uint32_t guest_ram_size = 0;
  // Closure records published since the last reset. The new count is what the decode side waits on
  // after publishing a closure.
  uint64_t closures = 0;
};
Decoder decoder;
// Counts rejected raw FIFO parses; rejected display lists and arrays do not add to it.
std::atomic<uint32_t> decode_failures{0};
// Added by the decode side, taken by the frame end on the presenting thread.
std::atomic<uint64_t> fifo_bytes_interval{0};

bool quit_requested() { return gx_quit_requested.load(std::memory_order_relaxed); }

// Payloads start at arbitrary byte offsets in the buffer, so they are copied out rather than read
// through a cast pointer, which could be misaligned. The length is not checked here: the caller
// must have made sure that sizeof(T) bytes are there.
template <typename T>
T read_payload(const uint8_t* p) {
  T value{};
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Passing a null pointer to a %s conversion is undefined, and the error texts logged below may be
// null.
const char* or_none(const char* text) { return text != nullptr ? text : "none"; }

template <typename F>
void timed_decode(F&& work) {
  // With timing off the work runs without any clock read.
  if (!gx_timing_on()) {
    work();
    return;
  }
  const uint64_t start = gx_timing_now_ns();
  work();
  gx_time_add(TIME_DECODE, gx_timing_now_ns() - start);
}

void publish_simple(RingSlotType type) {
  ring_acquire_typed(type);
  ring_publish();
}

// Quitting stops the parsing, the array and texture copy records and the frame end's sink flush.
// The VI, split, frame end and closure records still reach the ring, so whoever waits on those
// slots is not left hanging. Lengths are checked before a slot is acquired, so a short record is
// dropped without leaving a slot acquired but unpublished.
void handle_record(uint8_t type, const uint8_t* payload, uint32_t length) {
  const bool quitting = quit_requested();
  switch (type) {
    case FIFO_RAW:
      if (quitting) return;
      // Counted before the parse, and even when no parse follows, so the byte count in a
      // rejection's log line includes the rejected record itself.
      fifo_bytes_interval.fetch_add(length, std::memory_order_relaxed);
      if (decoder.frontend_active && !decoder.frontend_failed)
        timed_decode([&] { frontend_parse_fifo(payload, length); });
      return;
    case FIFO_DISPLAY_LIST:
      // The bytes are not counted here because frontend_parse_display_list() adds them itself.
      if (!quitting) timed_decode([&] { frontend_parse_display_list(payload, length); });
      return;
    case FIFO_SET_ARRAY: {
      if (quitting || !decoder.renderer_up || length < sizeof(FifoSetArray)) return;
      const auto record = read_payload<FifoSetArray>(payload);
      if (record.host == 0) return;
      // An array without a guest address has nothing to mirror but still gets its slot. A failed
      // mirror does not hold the slot back either.
      if (record.address != 0) frontend_mirror_array(record.attribute, record.address, record.stride);
      RingSlot* slot = ring_acquire_typed(SLOT_SET_ARRAY);
      slot->set_array = record;
      ring_publish();
      return;
    }
    case FIFO_COPY_TEXTURE: {
      if (quitting || length < sizeof(FifoCopyTexture)) return;
      RingSlot* slot = ring_acquire_typed(SLOT_COPY_TEXTURE);
      slot->copy_texture = read_payload<FifoCopyTexture>(payload);
      ring_publish();
      return;
    }
    case FIFO_VI_CONFIGURE: {
      if (length < sizeof(FifoViConfigure)) return;
      RingSlot* slot = ring_acquire_typed(SLOT_VI_CONFIGURE);
      slot->vi_mode = read_payload<FifoViConfigure>(payload);
      ring_publish();
      return;
    }
    case FIFO_VI_NEXT_FRAMEBUFFER: {
      if (length < 4) return;
      RingSlot* slot = ring_acquire_typed(SLOT_VI_NEXT_FRAMEBUFFER);
      slot->next_framebuffer = read_payload<uint32_t>(payload);
      ring_publish();
      return;
    }
    case FIFO_VI_FLUSH:
      publish_simple(SLOT_VI_FLUSH);
      return;
    case FIFO_VI_BLACK: {
      if (length < 1) return;
      RingSlot* slot = ring_acquire_typed(SLOT_VI_BLACK);
      // Just the lowest bit counts: 3 gives 1, 2 gives 0.
      slot->black = payload[0] & 1;
      ring_publish();
      return;
    }
    case FIFO_SPLIT_MODE: {
      if (length < 4) return;
      RingSlot* slot = ring_acquire_typed(SLOT_SPLIT_MODE);
      slot->split_mode = read_payload<uint32_t>(payload);
      ring_publish();
      return;
    }
    case FIFO_SPLIT_VIEW: {
      if (length < 60) return;
      RingSlot* slot = ring_acquire_typed(SLOT_SPLIT_VIEW);
      std::memcpy(slot->split_view, payload, 60);
      ring_publish();
      return;
    }
    case FIFO_PLAYER2_VIEW: {
      if (length < 32) return;
      RingSlot* slot = ring_acquire_typed(SLOT_PLAYER2_VIEW);
      std::memcpy(slot->player2_view, payload, 32);
      ring_publish();
      return;
    }
    case FIFO_GUEST_RAM: {
      if (length < 8) return;
      decoder.guest_ram = reinterpret_cast<const uint8_t*>(read_payload<uint64_t>(payload));
      // The accessor flag and the RAM size are read at this moment. Changing either later does not
      // touch the override until another FIFO_GUEST_RAM record is handled. A null address removes
      // the override.
      if (decoder.guest_ram != nullptr && decoder.accessor_installed)
        frontend_set_ram_override(const_cast<uint8_t*>(decoder.guest_ram), decoder.guest_ram_size);
      else
        frontend_set_ram_override(nullptr, 0);
      return;
    }
    case FIFO_FRAME_END: {
      if (length < sizeof(FifoFrameEnd)) return;
      // The flush comes before the frame end slot is acquired, so that what the sink still holds
      // enters the ring ahead of the frame's end. The slot is published even when the flush is
      // skipped.
      if (!quitting && !decoder.frontend_failed) gxcore_sink_flush();
      decoder.rest_of_frame_dropped = false;
      RingSlot* slot = ring_acquire_typed(SLOT_FRAME_END);
      slot->frame_end = read_payload<FifoFrameEnd>(payload);
      ring_publish();
      return;
    }
    case FIFO_CLOSURE: {
      if (length < 8) return;
      RingSlot* slot = ring_acquire_typed(SLOT_CLOSURE);
      // The slot carries the function's address, not a copy, so the function must stay alive until
      // it has run.
      slot->closure = reinterpret_cast<const std::function<void()>*>(read_payload<uint64_t>(payload));
      ring_publish();
      // Nothing after the closure is decoded until the main thread ran it: it
      // may read or replace the front end's and the sink's state.
      fifo_wait_closures_done(++decoder.closures);
      return;
    }
    default:
      return;
  }
}

// The frame reuse's side of the records: what it hands back, and what a
// replayed frame's records still do (their ring slots) when their decode is
// the recording's.
void reuse_handle(uint8_t type, const uint8_t* payload, uint32_t length, void*) {
  handle_record(type, payload, length);
}

// Raw bytes and display lists are counted but not parsed, since parsing them would produce the
// replayed draws a second time. Records without a case here, frame ends and closures among them,
// are handled as in a live frame.
void reuse_replay_record(uint8_t type, const uint8_t* payload, uint32_t length, void*) {
  switch (type) {
    case FIFO_RAW:
    case FIFO_DISPLAY_LIST:
      if (!quit_requested()) fifo_bytes_interval.fetch_add(length, std::memory_order_relaxed);
      return;
    case FIFO_SET_ARRAY: {
      // The front end's copy of the array came with the recorded frame.
      if (quit_requested() || !decoder.renderer_up || length < sizeof(FifoSetArray)) return;
      const auto record = read_payload<FifoSetArray>(payload);
      if (record.host == 0) return;
      RingSlot* slot = ring_acquire_typed(SLOT_SET_ARRAY);
      slot->set_array = record;
      ring_publish();
      return;
    }
    default:
      handle_record(type, payload, length);
      return;
  }
}

bool reuse_clean(void*) { return !decoder.frontend_failed && !decoder.rest_of_frame_dropped; }

// Returns 0 in place of a digest when the front end is off, the renderer is down or a failure is
// pending, as the state then does not describe a whole frame.
uint64_t reuse_digest(void*) {
  if (!decoder.frontend_active || !decoder.renderer_up || !reuse_clean(nullptr)) return 0;
  return gxruntime::gxcore::frame_reuse_state_digest(gxcore_sink());
}

void reuse_replay_copy(const EfbCopyRecord* copy, void*) { ring_emit_copy(copy, nullptr); }

}  // namespace

void decoder_set_frame_reuse(bool on) {
  gxruntime::gxcore::FrameReuse& reuse = gxruntime::gxcore::frame_reuse();
  // The totals are logged on the change from on to off, so switching off twice does not repeat
  // them.
  if (!on && reuse.enabled()) {
    const gxruntime::gxcore::FrameReuseCounts& n = reuse.counts();
    log_topic(
        "gx-thread", "frame reuse: %llu frame(s) replayed (%llu draws), %llu recorded, %llu match(es) lost",
        static_cast<unsigned long long>(n.frames_replayed), static_cast<unsigned long long>(n.draws_replayed),
        static_cast<unsigned long long>(n.frames_recorded), static_cast<unsigned long long>(n.matches_lost));
  }
  // The callbacks are set before the switch, so reuse is not enabled without them. None of them
  // uses its context argument, hence the null at the end.
  reuse.set_output({reuse_handle, reuse_replay_record, ring_replay_draw, reuse_replay_copy, reuse_digest,
                    reuse_clean, nullptr});
  reuse.set_enabled(on);
}

// These are plain fields, not atomics: set them while no other thread is decoding.
void decoder_configure(const DecoderSwitches& switches) {
  decoder.frontend_active = switches.frontend_active;
  decoder.renderer_up = switches.renderer_up;
}

// Clears failures and counters but keeps the switches, the accessor flag and the guest RAM pointer
// and size. The first closure after a reset waits for a count of 1.
void decoder_reset() {
  decoder.frontend_failed = false;
  decoder.rest_of_frame_dropped = false;
  fifo_bytes_interval.store(0);
  decoder.closures = 0;
  decode_failures.store(0);
  gxruntime::gxcore::frame_reuse().reset();
}

void decoder_set_guest_ram_size(uint32_t size) { decoder.guest_ram_size = size; }
void decoder_set_accessor_installed(bool installed) {
  // Installing forgives an earlier front end failure; uninstalling leaves the failure flag as it
  // was.
  decoder.accessor_installed = installed;
  if (installed) decoder.frontend_failed = false;
}

// Records lie back to back. The offset never passes the buffer's end, so the unsigned subtraction
// cannot wrap, and a tail shorter than a header is ignored.
void fifo_decode_records(const std::vector<uint8_t>& buffer) {
  size_t at = 0;
  while (buffer.size() - at >= sizeof(FifoRecordHeader)) {
    const auto header = read_payload<FifoRecordHeader>(buffer.data() + at);
    const size_t payload_at = at + sizeof(FifoRecordHeader);
    // A record whose length runs past the buffer is handed what there is,
    // and the walk ends after it.
    const uint32_t length =
        static_cast<uint32_t>(std::min<uint64_t>(header.length, buffer.size() - payload_at));
    // Frame reuse sees the record first; what it does not take is handled here at once.
    if (!gxruntime::gxcore::frame_reuse().take(header.type, buffer.data() + payload_at, length))
      handle_record(header.type, buffer.data() + payload_at, length);
    // Compares the length the header states, not the clamped one. With 100 stated and 40 bytes
    // left, the record is handed 40 and the walk stops; with 40 stated, the offset lands on the
    // end and the loop finishes.
    if (header.length > buffer.size() - payload_at) return;
    at = payload_at + header.length;
  }
}

void gx_decode_thread() {
  std::vector<uint8_t> buffer;
  while (fifo_queue_pop(&buffer)) {
    // The draws walked from the buffer point at their vertex bytes in it;
    // it is kept until the main loop is done with them.
    ring_lend_stream(buffer.data(), buffer.size());
    fifo_decode_records(buffer);
    // The draws held back for a batch go to the planners before the next
    // buffer, which may be long in coming.
    ring_publish_pending();
    ring_retire_stream(std::move(buffer));
    // A moved-from vector has unspecified contents, so the next pop starts with a fresh one.
    buffer = std::vector<uint8_t>();
  }
  // A draw still open after the last buffer is flushed first, which keeps the stop slot the last
  // one this thread publishes.
  if (ring_draw_open()) gxcore_sink_flush();
  publish_simple(SLOT_STOP);
}

void frontend_parse_fifo(const uint8_t* bytes, size_t length) {
  if (decoder.rest_of_frame_dropped) return;
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  if (frontend_parse_bytes(bytes, length, &sink)) return;
  if (length == 0) return;
  const uint32_t n = decode_failures.fetch_add(1) + 1;
  // Logs failures 1 to 16, then just powers of two: 17 to 31 are silent, 32 and 64 are logged.
  if (n <= 16 || std::has_single_bit(n)) {
    const FrontendError& e = frontend_context().error;
    log_topic("gx-core",
              "frontend rejected FIFO after %llu byte(s): %s (opcode=0x%02X offset=%llu); consumer=%s; "
              "rest of the frame dropped (decode error %u; 0x%X 0x%X)",
              static_cast<unsigned long long>(fifo_bytes_interval.load(std::memory_order_relaxed)),
              or_none(e.message), e.opcode, static_cast<unsigned long long>(e.offset),
              or_none(sink.embedded.failure()), n, e.detail[0], e.detail[1]);
  }
  frontend_drop_pending();
  // Must follow the log line, which still reads the failure text cleared here.
  sink.embedded.clear_failure();
  decoder.rest_of_frame_dropped = true;
}

void frontend_parse_display_list(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0 || !decoder.renderer_up) return;
  if (decoder.frontend_active && !decoder.frontend_failed) {
    // On the GX layer path the walk is only the shadow check beside the
    // layer, which draws the list whatever the front end makes of it.
    if (!frontend_run_display_list(bytes, length, &gxcore_sink())) {
      // Unlike a raw FIFO error, this also stops the front end for later frames.
      decoder.frontend_failed = true;
      const FrontendError& e = frontend_context().error;
      if (gx_gxcore_path()) {
        log_topic("gx-core", "frontend rejected HLE display list (%u bytes): %s (opcode=0x%02X)", length,
                  or_none(e.message), e.opcode);
      } else {
        log_topic(
            "vantor-recomp",
            "shadow RetailGxFrontend rejected HLE display list (%u bytes): parse_error=%s opcode=0x%02X "
            "offset=%llu a=%u b=%u c=%u d=%u; live Vantor path remains active",
            length, or_none(e.message), e.opcode, static_cast<unsigned long long>(e.offset), e.detail[0],
            e.detail[1], e.detail[2], e.detail[3]);
      }
      frontend_drop_pending();
    }
  }
  // Rejected lists count too, as do lists that were not walked because the front end is off or has
  // failed.
  fifo_bytes_interval.fetch_add(length, std::memory_order_relaxed);
}

void frontend_mirror_array(uint32_t attribute, uint32_t guest_address, uint32_t stride) {
  if (!decoder.frontend_active || decoder.frontend_failed) return;
  // Attribute 25 shares the array of attribute 10. The accepted range 9 to 24 becomes index 0 to
  // 15, so 9 gives 0 and both 10 and 25 give 1. The log line shows the attribute as it was passed
  // in.
  const uint32_t attr = attribute == 25 ? 10 : attribute;
  const char* reason = nullptr;
  if (attr < 9 || attr > 24)
    reason = "unsupported GX array attribute";
  else if (!frontend_set_array(static_cast<uint8_t>(attr - 9), gx_guest_address(guest_address),
                               stride & 0xFF))
    reason = "failed to mirror CP array state";
  if (reason == nullptr) return;
  decoder.frontend_failed = true;
  log_topic("vantor-recomp",
            "shadow RetailGxFrontend rejected metadata; reason=%s attr=%u guest=0x%08X value=%u; "
            "live Vantor path remains active",
            reason, attribute, guest_address, stride & 0xFF);
}

uint32_t gx_decode_failure_count() { return decode_failures.load(); }
bool decoder_frontend_failed() { return decoder.frontend_failed; }
bool decoder_frontend_active() { return decoder.frontend_active; }
bool decoder_renderer_up() { return decoder.renderer_up; }
bool decoder_accessor_installed() { return decoder.accessor_installed; }
void decoder_set_frontend_failed() { decoder.frontend_failed = true; }
bool decoder_rest_of_frame_dropped() { return decoder.rest_of_frame_dropped; }
void decoder_clear_rest_of_frame_dropped() { decoder.rest_of_frame_dropped = false; }
uint64_t decoder_fifo_bytes_interval() { return fifo_bytes_interval.load(); }
// Reads and zeroes in one atomic step, so bytes added meanwhile fall into this interval or the
// next and are not lost.
uint64_t decoder_take_fifo_bytes_interval() { return fifo_bytes_interval.exchange(0); }
uint64_t decoder_closures() { return decoder.closures; }
const uint8_t* decoder_guest_ram() { return decoder.guest_ram; }

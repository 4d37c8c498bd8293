// GX trace recording: the file and its records, the frame window, the
// guest-memory delta against a shadow image, and the reader used by replay.
#include "gx_runtime/trace/gx_trace.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "machine/memory/guest_memory.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Records what the render side receives during a window of frames, and reads such a file back. The
// event writers and the guest-read hook first ask trace_record_frame, which checks the window,
// opens the file when needed and starts each frame's records. Guest reads are compared with a
// shadow image in 64-byte chunks, so that only changed memory is written. trace_present moves on
// to the next frame and closes the file after the last one. The recording state is one unlocked
// global, so its calls must come from one thread; trace_read does not use it.
constexpr uint32_t DELTA_CHUNK = 64;

// The file is written as <path>.tmp and renamed over the path when it
// closes, so that a reader never sees a half-written trace; a trace that
// could not be written whole leaves no temporary file behind.
class TraceFile {
 public:
  bool open(const std::string& path, const uint8_t ram_head[8]) {
    path_ = path;
    temporary_ = path + ".tmp";
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) return false;
    failure_.clear();
    records_ = 0;
    bytes_ = 0;
    // Magic, version, the first 8 bytes of guest RAM and the RAM size fill 20 bytes; the last 4
    // stay zero.
    uint8_t header[TRACE_HEADER_BYTES] = {'D', 'O', 'L', 'T'};
    le_store32(header + 4, TRACE_VERSION);
    std::memcpy(header + 8, ram_head, 8);
    le_store32(header + 16, TRACE_GUEST_RAM);
    write(header, sizeof header);
    return true;
  }
  bool is_open() const { return file_ != nullptr; }
  // Empty when every step since the open succeeded; else the first step
  // that failed, with the system's reason.
  std::string close() {
    if (file_ == nullptr) return failure_;
    // Buffered data may fail to reach the file only here, so both the flush and the close are
    // checked before the rename.
    if (std::fflush(file_) != 0) fail("writing " + temporary_);
    if (std::fclose(file_) != 0) fail("closing " + temporary_);
    file_ = nullptr;
    if (failure_.empty() && rename_replace(temporary_.c_str(), path_.c_str()) != 0)
      fail("replacing " + path_);
    // Also reached when the rename itself failed; the file at the final path is replaced only by a
    // complete trace.
    if (!failure_.empty()) std::remove(temporary_.c_str());
    return failure_;
  }
  void record(uint8_t type, std::initializer_list<std::pair<const void*, size_t>> parts) {
    if (file_ == nullptr) return;
    // The length stands before the payload in the file, so the parts are summed first. A gather
    // write has 9 payload bytes and takes 14 in the file.
    size_t length = 0;
    for (const auto& part : parts) length += part.second;
    uint8_t head[5] = {type};
    le_store32(head + 1, static_cast<uint32_t>(length));
    write(head, sizeof head);
    for (const auto& part : parts) write(part.first, part.second);
    ++records_;
  }
  uint64_t records() const { return records_; }
  // Every byte written, the header's 24 included.
  uint64_t bytes() const { return bytes_; }

 private:
  void write(const void* data, size_t n) {
    if (n == 0) return;
    if (std::fwrite(data, 1, n, file_) != n) fail("writing " + temporary_);
    bytes_ += n;
  }
  void fail(const std::string& step) {
    // Only the first failure is kept, so a later one cannot hide where the trouble began.
    if (failure_.empty()) failure_ = step + ": " + std::strerror(errno);
  }
  std::FILE* file_ = nullptr;
  std::string path_, temporary_;
  std::string failure_;  // the first failed step; recording goes on
  uint64_t records_ = 0;
  uint64_t bytes_ = 0;
};

struct TraceState {
  TraceFile file;
  std::string path;
  uint64_t first = 1;
  // Both ends of the window are included; the defaults cover every frame.
  uint64_t last = std::numeric_limits<uint64_t>::max();
  bool armed = false;
  uint64_t frames = 0;
  uint64_t noted_frame = 0;  // 0: not yet noted
  uint64_t presents = 0;
  // Whether the current frame has its begin record; trace_present clears it for the next frame.
  bool frame_header = false;
  bool state_written = false;
  GuestResolver resolver{};
  bool have_resolver = false;
  // Allocated zeroed at the first recorded guest read. Memory that is still zero then counts as
  // unchanged and gets no record, so a replay has to start from zeroed RAM.
  std::unique_ptr<uint8_t[]> shadow;  // guest RAM as the trace last recorded it
};
TraceState trace;

template <typename T>
void put_le(std::vector<uint8_t>& out, T v) {
  for (size_t k = 0; k < sizeof(T); ++k)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
}

// Events between two presents belong to the coming one: before any present this is frame 1, after
// present 4 it is frame 5.
uint64_t trace_frame_number() { return trace.noted_frame != 0 ? trace.noted_frame : trace.presents + 1; }

void write_memory(uint32_t address, const uint8_t* bytes, uint32_t n) {
  uint8_t head[8];
  le_store32(head, address);
  le_store32(head + 4, n);
  trace.file.record(TRACE_MEMORY, {{head, 8}, {bytes, n}});
}

bool recording_callback(void* user, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                        GuestSpan* span) {
  // A read that the underlying resolver refuses is not noted, as there are no bytes to compare.
  if (!guest_resolve(static_cast<const GuestResolver*>(user), address, size, kind, tag, span)) return false;
  trace_note_guest_read(address, span->host, size);
  return true;
}

// Decodes a window of GX commands with a front end and sink of their own, so
// that the guest memory they read is recorded, then records the commands.
void record_standalone(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  gxruntime::vantor_recomp::ConsumingVantorRenderSink sink;
  GuestResolver recording = trace_recording_resolver();
  // Runs before the FIFO record is written, so the memory records these commands depend on come
  // earlier in the file.
  frontend_run_standalone(bytes.data(), bytes.size(), trace.have_resolver ? &recording : nullptr, &sink);
  trace_write_fifo(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void finish(bool report) {
  // Closing comes first because only it tells whether the whole file was written; the record and
  // byte counts survive it until the next open.
  const std::string failure = trace.file.close();
  const auto frames = static_cast<unsigned long long>(trace.frames);
  const auto records = static_cast<unsigned long long>(trace.file.records());
  if (report && failure.empty()) {
    log_topic("trace", "wrote %s frames=%llu records=%llu bytes=%llu", trace.path.c_str(), frames, records,
              static_cast<unsigned long long>(trace.file.bytes()));
  } else if (report) {
    log_topic("trace", "FAILED to write %s (%s): frames=%llu records=%llu (WRITE ERRORS)", trace.path.c_str(),
              failure.c_str(), frames, records);
  }
  trace.armed = false;
}

}  // namespace

bool trace_parse_window(const char* text, uint64_t* first, uint64_t* last) {
  // The digit checks here and after the colon are needed because strtoull itself accepts leading
  // spaces and signs, so "-1:5" would pass. "3:7" gives 3 and 7. A number too large for 64 bits
  // becomes the largest value instead of being refused.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const uint64_t a = std::strtoull(text, &end, 10);
  if (*end != ':' || end[1] < '0' || end[1] > '9') return false;
  const char* b_text = end + 1;
  const uint64_t b = std::strtoull(b_text, &end, 10);
  if (*end != '\0' || b < a) return false;
  *first = a == 0 ? 1 : a;
  *last = b;
  return true;
}

void trace_arm(const std::string& path, uint64_t first, uint64_t last) {
  trace.path = path;
  trace.first = first;
  trace.last = last;
  // No file is created yet; that happens at the first event inside the window.
  trace.armed = true;
  log_topic("trace", "recording armed path=%s frames=%llu:%llu", path.c_str(),
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
}

bool trace_arm_from_environment() {
  const char* path = std::getenv("DOL_VANTOR_RECOMP_TRACE_OUT");
  if (path == nullptr || *path == '\0') return false;
  uint64_t first = 1, last = std::numeric_limits<uint64_t>::max();
  if (const char* window = std::getenv("DOL_VANTOR_RECOMP_TRACE_FRAMES"); window != nullptr) {
    if (!trace_parse_window(window, &first, &last)) {
      log_topic("trace",
                "ignoring malformed DOL_VANTOR_RECOMP_TRACE_FRAMES=%s (want A:B); recording all frames",
                window);
      first = 1;
      last = std::numeric_limits<uint64_t>::max();
    }
  }
  trace_arm(path, first, last);
  return true;
}

bool trace_armed() { return trace.armed; }

GuestResolver trace_recording_resolver() {
  GuestResolver recording{};
  // The callback gets the address of trace.resolver, so a later trace_set_resolver also changes
  // what a resolver already handed out reads.
  guest_resolver_init(&recording, recording_callback, &trace.resolver);
  return recording;
}

void trace_set_resolver(const GuestResolver* resolver) {
  trace.have_resolver = resolver != nullptr;
  // The struct is copied, so the caller's own need not stay alive, but whatever it points to must.
  trace.resolver = resolver != nullptr ? *resolver : GuestResolver{};
}

bool trace_record_frame() {
  if (!trace.armed) return false;
  const uint64_t frame = trace_frame_number();
  if (frame < trace.first || frame > trace.last) return false;
  if (!trace.file.is_open()) {
    uint8_t head[8] = {};
    GuestSpan span{};
    // Uses the plain resolver: the recording one would come back into this function while the file
    // is still closed. If the address does not resolve to 8 bytes, the header keeps zeros.
    if (trace.have_resolver && guest_resolve(&trace.resolver, 0x80000000, 8, GUEST_KIND_VIRTUAL, 0, &span) &&
        span.available >= 8)
      std::memcpy(head, span.host, 8);
    if (!trace.file.open(trace.path, head)) {
      log_topic("trace", "failed to open %s; recording disabled", trace.path.c_str());
      // Disarmed so that later events do not try to open the file again.
      trace.armed = false;
      return false;
    }
  }
  if (trace.frame_header) return true;
  uint8_t number[4];
  le_store32(number, static_cast<uint32_t>(frame));
  trace.file.record(TRACE_FRAME_BEGIN, {{number, 4}});
  // This flag and state_written are set before record_standalone, whose guest reads re-enter this
  // function through trace_note_guest_read. Set later, they would make it write the begin record
  // and the state again without end.
  trace.frame_header = true;
  ++trace.frames;
  if (!trace.state_written) {
    trace.state_written = true;
    // Bytes of a command received only in part before the window; its remainder will be the first
    // thing recorded.
    if (const size_t pending = frontend_pending_bytes(); pending != 0)
      log_topic("trace",
                "window starts mid-command (%zu bytes pending); replay may misparse its first command",
                pending);
    record_standalone(frontend_serialize_state());
  }
  return true;
}

void trace_write_gather(uint8_t size, uint64_t value) {
  if (!trace_record_frame()) return;
  uint8_t payload[9] = {size};
  // All eight value bytes are stored, low byte first, whatever the write size, so the payload is
  // always 9 bytes as trace_read demands.
  for (int k = 0; k < 8; ++k) payload[1 + k] = static_cast<uint8_t>(value >> (8 * k));
  trace.file.record(TRACE_GATHER_WRITE, {{payload, 9}});
}

void trace_write_display_list(const uint8_t* bytes, uint32_t n) {
  if (!trace_record_frame()) return;
  uint8_t head[8] = {};
  // The first word stays 0 and the second is the byte count, which trace_read compares with the
  // record length minus 8.
  le_store32(head + 4, n);
  trace.file.record(TRACE_DISPLAY_LIST, {{head, 8}, {bytes, n}});
}

void trace_write_array(uint8_t array, uint32_t guest_address, uint16_t stride) {
  if (!trace_record_frame()) return;
  uint8_t payload[7] = {array};
  // Keeps the low 29 bits: 0x80345678 is stored as 0x00345678.
  le_store32(payload + 1, guest_address & 0x1FFFFFFF);
  payload[5] = static_cast<uint8_t>(stride);
  payload[6] = static_cast<uint8_t>(stride >> 8);
  trace.file.record(TRACE_ARRAY, {{payload, 7}});
}

void trace_note_guest_read(uint32_t address, const uint8_t* bytes, uint32_t n) {
  // Reads outside the window must leave the shadow alone: it may hold only what the file already
  // has, or a later change would go unrecorded.
  if (n == 0 || bytes == nullptr || !trace_record_frame()) return;
  // Addresses that differ only in their top three bits share one place in the shadow, such as
  // 0x80001000 and 0xC0001000.
  const uint32_t offset = address & 0x1FFFFFFF;
  // Added in 64 bits so that the sum cannot wrap. Memory outside the shadow is written whole at
  // each read, since there is nothing to compare it with.
  if (uint64_t{offset} + n > TRACE_GUEST_RAM) {
    write_memory(address, bytes, n);
    return;
  }
  if (!trace.shadow) trace.shadow = std::make_unique<uint8_t[]>(TRACE_GUEST_RAM);  // zeroed
  uint8_t* shadow = trace.shadow.get() + offset;
  if (std::memcmp(shadow, bytes, n) == 0) return;
  auto chunk_differs = [&](uint32_t at) {
    // The last chunk may be short: with n = 100 the one at 64 has 36 bytes.
    const uint32_t len = std::min(DELTA_CHUNK, n - at);
    return std::memcmp(shadow + at, bytes + at, len) != 0;
  };
  uint32_t at = 0;
  while (at < n) {
    if (!chunk_differs(at)) {
      at += DELTA_CHUNK;
      continue;
    }
    // A run: differing chunks, with single equal chunks between them taken
    // in; two equal chunks in a row end it.
    const uint32_t start = at;
    uint32_t end = std::min(at + DELTA_CHUNK, n);
    // With n = 256, chunks 0 and 2 changed and 1 and 3 equal, the run starts with end = 64. The
    // equal chunk at 64 is followed by a changed one, so end becomes 192. The chunk at 192 is
    // equal with none after it, so the run ends as one record of 192 bytes.
    for (uint32_t next = end; next < n;) {
      if (chunk_differs(next)) {
        end = std::min(next + DELTA_CHUNK, n);
        next = end;
      } else if (next + DELTA_CHUNK < n && chunk_differs(next + DELTA_CHUNK)) {
        end = std::min(next + 2 * DELTA_CHUNK, n);
        next = end;
      } else {
        break;
      }
    }
    write_memory(address + start, bytes + start, end - start);
    // Updated with exactly the range just recorded, which keeps the shadow equal to what a replay
    // has rebuilt.
    std::memcpy(shadow + start, bytes + start, end - start);
    at = end;
  }
}

// Does not check the window itself; without an open file the record is dropped.
void trace_write_fifo(const uint8_t* bytes, uint32_t n) {
  uint8_t head[4];
  le_store32(head, n);
  trace.file.record(TRACE_FIFO_STATE, {{head, 4}, {bytes, n}});
}

void trace_present(uint64_t present, const RendererStats& stats) {
  // Kept up to date even when no trace is armed, so that arming in mid-run still numbers frames
  // correctly.
  trace.presents = present;
  if (!trace.armed) return;
  const uint64_t frame = present;
  if (frame >= trace.first && frame <= trace.last && trace.file.is_open()) {
    // The frame number and nine statistics, four bytes each, make the 40 bytes that trace_read
    // requires.
    uint8_t payload[40];
    le_store32(payload, static_cast<uint32_t>(frame));
    for (int k = 0; k < 9; ++k) le_store32(payload + 4 + 4 * k, stats.values[k]);
    trace.file.record(TRACE_FRAME_STATS, {{payload, 40}});
  }
  if (frame >= trace.last) {
    if (trace.file.is_open()) finish(true);
    // Also disarms when the window passed without a file ever being opened.
    trace.armed = false;
    return;
  }
  trace.noted_frame = 0;
  trace.frame_header = false;
  // The file opens before the first command of the window's first frame.
  if (present + 1 == trace.first) trace_record_frame();
}

void trace_shutdown() {
  // A window cut short by the end of the run still becomes a finished file with the frames
  // recorded so far.
  if (trace.file.is_open()) finish(true);
}

void trace_reset() {
  // Must come before the state is replaced: TraceFile has no destructor, so the assignment would
  // lose the open handle.
  trace.file.close();
  trace.shadow.reset();
  trace = TraceState{};
}

bool trace_read(const uint8_t* bytes, size_t n, TraceContents* out, std::string* error) {
  auto refuse = [error](const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
  };
  if (bytes == nullptr || n < TRACE_HEADER_BYTES) return refuse("[trace] file too short for a trace header");
  if (std::memcmp(bytes, "DOLT", 4) != 0) return refuse("[trace] not a GX trace (no DOLT magic)");
  if (le_load32(bytes + 4) != TRACE_VERSION)
    return refuse("[trace] unsupported trace version " + std::to_string(le_load32(bytes + 4)));
  // Filled locally and moved out at the end, so a refused file leaves the caller's contents
  // untouched.
  TraceContents contents{};
  std::memcpy(contents.ram_head, bytes + 8, 8);
  contents.ram_size = le_load32(bytes + 16);
  size_t at = TRACE_HEADER_BYTES;
  while (at < n) {
    if (n - at < 5) return refuse("[trace] truncated record header at byte " + std::to_string(at));
    const uint8_t type = bytes[at];
    const uint32_t length = le_load32(bytes + at + 1);
    if (type < TRACE_FRAME_BEGIN || type > TRACE_FIFO_STATE)
      return refuse("[trace] unknown record type " + std::to_string(type) + " at byte " + std::to_string(at));
    // Compared with the bytes left, not added to the position, so a huge length cannot overflow;
    // the check above ensures at least 5 remain.
    if (length > n - at - 5)
      return refuse("[trace] record at byte " + std::to_string(at) + " runs past the end of the file");
    const uint8_t* payload = bytes + at + 5;
    // Payload length by record type, 0 where it varies; the type was checked to be 1 to 7 before
    // it is used as an index.
    static constexpr uint32_t FIXED[8] = {0, 4, 9, 0, 7, 0, 40, 0};
    if (FIXED[type] != 0 && length != FIXED[type])
      return refuse("[trace] record at byte " + std::to_string(at) + " has the wrong length");
    // The records with a byte count inside must agree with their length.
    if ((type == TRACE_DISPLAY_LIST || type == TRACE_MEMORY) &&
        (length < 8 || le_load32(payload + 4) != length - 8))
      return refuse("[trace] record at byte " + std::to_string(at) + " has an inconsistent byte count");
    if (type == TRACE_FIFO_STATE && (length < 4 || le_load32(payload) != length - 4))
      return refuse("[trace] record at byte " + std::to_string(at) + " has an inconsistent byte count");
    contents.records.push_back({type, std::vector<uint8_t>(payload, payload + length)});
    at += 5 + size_t{length};
  }
  // A null out only checks the file.
  if (out != nullptr) *out = std::move(contents);
  return true;
}

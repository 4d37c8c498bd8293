// The card SDK functions over the slots' cards.
#include "sdk/card/card_sdk.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/log_line.h"
#include "sdk/card/card.h"
#include "sdk/os/completion_queue.h"

namespace {

// Serves the guest's card calls. A handler takes its arguments from the guest's registers, finds
// the slot's card, runs the operation on it at once, copies any output to guest memory and leaves
// its answer in r3. Handlers that take a callback make sure the completion queue has room before
// they touch the card, and queue the callback with the result once the work is done. Open and
// create write the channel and file number into a file info record in guest memory, and read,
// write and close find their file through that record.
constexpr uint32_t NO_CHANNEL = 0xFFFFFFFF;
constexpr uint32_t IMAGE_OFFSET_LIMIT = 512;
constexpr uint32_t RECORD_BYTES = 64;
constexpr uint32_t PROBE_LOG_FIRST = 32;
constexpr uint32_t PROBE_LOG_EVERY = 600;
// Banner and icon image sizes by kind (1: indexed with a palette, 2: direct).
constexpr uint32_t BANNER_INDEXED = 3072, BANNER_PALETTE = 512, BANNER_DIRECT = 6144;
constexpr uint32_t ICON_INDEXED = 1024, ICON_DIRECT = 2048, ICON_PALETTE = 512;

uint32_t probe_ex_calls = 0;  // game thread

// Argument 0 is in r3, argument 4 in r7. answer() overwrites r3, so arguments must be read before
// it is called.
uint32_t arg(const Machine* m, int n) { return m->cpu.gpr[3 + n]; }
void answer(Machine* m, int32_t value) { m->cpu.gpr[3] = uint32_t(value); }
bool log_on() { return hle_switches.card_log; }

// The slot's card, or null with the result for its absence in `result`.
MemoryCard* card_of(uint32_t channel, int32_t* result) {
  // The channel is unsigned, so a negative one from the guest becomes a large number and is
  // refused here too.
  if (channel >= 2) {
    *result = CARD_RESULT_FATAL_ERROR;
    return nullptr;
  }
  *result = CARD_RESULT_NOCARD;
  // The result stays at NOCARD even when a card is returned, so a caller that finds a card must
  // replace it with the operation's own result.
  return card_slots[channel];
}

// The buffer must hold 34 bytes, CARD_NAME_LENGTH + 2. Up to 33 characters are kept, one more than
// a name may have, so that a name that is too long does not pass for a valid one of 32. A null
// address gives an empty name.
void read_name(Machine* m, uint32_t address, char* name) {
  uint32_t n = 0;
  if (address != 0) {
    for (; n < CARD_NAME_LENGTH + 1; ++n) {
      name[n] = char(mem_read8(m, address + n));
      if (name[n] == '\0') break;
    }
  }
  name[n] = '\0';
}

// Leaves the guest at the function's entry, to be called again, when the
// function has a callback to queue and the queue has no room for it: the
// card is not touched until its callback is sure to be delivered.
bool must_wait(Machine* m, uint32_t callback) { return callback != 0 && completion_wait_for_room(m); }

// Queues the callback for a result of 0 or more. Only the Tome-copy turn
// can refuse it after must_wait; the work is done, so its result stands.
int32_t with_callback(uint32_t callback, uint32_t channel, int32_t result) {
  // A failure is told through the return value alone; its callback is never queued.
  if (callback == 0 || result < 0) return result;
  if (!completion_enqueue(nullptr, callback, int32_t(channel), result))
    log_topic("card", "callback 0x%08X dropped; the operation itself succeeded", callback);
  return result;
}

// Fills the record that later calls pass back; those here read only the channel at 0 and the file
// number at 4. The halfword at 16 is the file number plus 5, so file 3 stores 8. A null address
// means the guest wants no record.
void write_file_info(Machine* m, uint32_t address, uint32_t channel, uint32_t file_number) {
  if (address == 0) return;
  mem_write32(m, address + 0, channel);
  mem_write32(m, address + 4, file_number);
  mem_write32(m, address + 8, 0);
  mem_write32(m, address + 12, 0);
  mem_write16(m, address + 16, uint16_t(file_number + 5));
}

// Guest memory from or to a host buffer: one copy when the range resolves
// whole, else byte by byte.
void to_guest(Machine* m, uint32_t address, const uint8_t* bytes, uint32_t length) {
  uint32_t available = 0;
  uint8_t* host = guest_to_host(m, address, &available);
  if (host != nullptr && available >= length) {
    std::memcpy(host, bytes, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) mem_write8(m, address + i, bytes[i]);
}

void from_guest(Machine* m, uint32_t address, uint8_t* bytes, uint32_t length) {
  uint32_t available = 0;
  const uint8_t* host = guest_to_host(m, address, &available);
  if (host != nullptr && available >= length) {
    std::memcpy(bytes, host, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) bytes[i] = mem_read8(m, address + i);
}

// Lays out the guest's 108-byte status record. The stored fields come first; from byte 60 on, the
// offsets of the images inside the file are worked out from the formats, as the images lie one
// after another from image_offset.
void write_status(Machine* m, uint32_t address, const CardStatus& s) {
  for (uint32_t i = 0; i < CARD_NAME_LENGTH; ++i) mem_write8(m, address + i, uint8_t(s.name[i]));
  mem_write32(m, address + 32, s.length);
  mem_write32(m, address + 36, s.time);
  for (uint32_t i = 0; i < 4; ++i) mem_write8(m, address + 40 + i, uint8_t(s.game_code[i]));
  for (uint32_t i = 0; i < 2; ++i) mem_write8(m, address + 44 + i, uint8_t(s.company[i]));
  const bool images = s.image_offset != CARD_NO_OFFSET;
  mem_write8(m, address + 46, images ? s.banner_format : 0);
  mem_write32(m, address + 48, s.image_offset);
  mem_write16(m, address + 52, images ? s.icon_formats : 0);
  mem_write16(m, address + 54, images ? s.icon_param : 0);
  mem_write32(m, address + 56, s.record_offset);

  // The running offset of the next image. With image_offset 0, banner format 1 and icon formats
  // 0x0005, the banner is at 0 and its palette at 3072, icons 0 and 1 are at 3584 and 4608, the
  // icon palette is at 5632 and the end is 6144.
  uint32_t base = images ? s.image_offset : 0;
  const uint32_t banner = images ? s.banner_format & 3 : 0;
  uint32_t banner_image = CARD_NO_OFFSET, banner_palette = CARD_NO_OFFSET;
  if (banner == 1) {
    banner_image = base;
    banner_palette = base + BANNER_INDEXED;
    base += BANNER_INDEXED + BANNER_PALETTE;
  } else if (banner == 2) {
    banner_image = base;
    base += BANNER_DIRECT;
  }
  mem_write32(m, address + 60, banner_image);
  mem_write32(m, address + 64, banner_palette);
  bool shared_palette = false;
  for (uint32_t i = 0; i < 8; ++i) {
    // Two bits for each icon, icon 0 in the lowest. Kinds other than 1 and 2 take no space and get
    // no offset.
    const uint32_t kind = (s.icon_formats >> (2 * i)) & 3;
    uint32_t offset = CARD_NO_OFFSET;
    if (kind == 1) {
      offset = base;
      base += ICON_INDEXED;
      shared_palette = true;
    } else if (kind == 2) {
      offset = base;
      base += ICON_DIRECT;
    }
    mem_write32(m, address + 68 + 4 * i, offset);
  }
  uint32_t icon_palette = CARD_NO_OFFSET;
  // The indexed icons share one palette that follows the last icon, so its place is known only
  // after the loop.
  if (shared_palette) {
    icon_palette = base;
    base += ICON_PALETTE;
  }
  mem_write32(m, address + 100, icon_palette);
  // The offset just past the last image.
  mem_write32(m, address + 104, base);
}

}  // namespace

void hle_card_probe(Machine* m) {
  int32_t result;
  MemoryCard* card = card_of(arg(m, 0), &result);
  // Answers 1 or 0, not a result code, so an empty slot and a bad channel look the same to the
  // guest.
  answer(m, card != nullptr && card_probe(card, nullptr, nullptr) == 0 ? 1 : 0);
}

void hle_card_probe_ex(Machine* m) {
  const uint32_t channel = arg(m, 0), size_address = arg(m, 1), sector_address = arg(m, 2);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  uint32_t size = 0, sector = 0;
  if (card != nullptr) result = card_probe(card, &size, &sector);
  // The outputs are written only on success, and a null address skips that output; after a failure
  // the guest's variables keep their old values.
  if (result == 0) {
    if (size_address != 0) mem_write32(m, size_address, size);
    if (sector_address != 0) mem_write32(m, sector_address, sector);
  }
  // Counts calls even while logging is off. Calls 0 to 31 are logged, then 600, 1200 and so on, so
  // that a guest polling the slot does not flood the log.
  const uint32_t call = probe_ex_calls++;
  if (log_on() && (call < PROBE_LOG_FIRST || call % PROBE_LOG_EVERY == 0))
    log_topic("card", "CARDProbeEx channel=%d result=%d size=%u sector=%u", int32_t(channel), result, size,
              sector);
  answer(m, result);
}

void hle_card_get_result_code(Machine* m) {
  int32_t result;
  MemoryCard* card = card_of(arg(m, 0), &result);
  // A bad channel and an empty slot both reach card_result as null; the code that card_of chose is
  // not used.
  answer(m, card_result(card));
}

void hle_card_get_xferred_bytes(Machine* m) {
  int32_t result;
  MemoryCard* card = card_of(arg(m, 0), &result);
  answer(m, int32_t(card_transferred(card)));
}

void hle_card_mount_async(Machine* m) {
  // The callback is the fourth argument, in r6; r4 and r5 are not read.
  const uint32_t channel = arg(m, 0), callback = arg(m, 3);
  // On a wait r3 must be left alone, since it still holds the channel for the repeated call; hence
  // the return without an answer.
  if (must_wait(m, callback)) return;
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  if (card != nullptr) result = card_mount(card);
  if (log_on())
    log_topic("card", "CARDMountAsync channel=%d result=%d callback=0x%08X", int32_t(channel), result,
              callback);
  answer(m, with_callback(callback, channel, result));
}

void hle_card_check_ex_async(Machine* m) {
  const uint32_t channel = arg(m, 0), transferred = arg(m, 1), callback = arg(m, 2);
  if (must_wait(m, callback)) return;
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  if (card != nullptr) result = card_check(card);
  // Written as 0 whatever the result, even when the slot has no card.
  if (transferred != 0) mem_write32(m, transferred, 0);
  answer(m, with_callback(callback, channel, result));
}

void hle_card_check_async(Machine* m) {
  const uint32_t channel = arg(m, 0), callback = arg(m, 1);
  if (must_wait(m, callback)) return;
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  if (card != nullptr) result = card_check(card);
  if (log_on())
    log_topic("card", "CARDCheckAsync channel=%d result=%d callback=0x%08X", int32_t(channel), result,
              callback);
  answer(m, with_callback(callback, channel, result));
}

void hle_card_free_blocks(Machine* m) {
  const uint32_t channel = arg(m, 0), bytes_address = arg(m, 1), files_address = arg(m, 2);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  uint32_t bytes = 0, files = 0;
  if (card != nullptr) result = card_free_blocks(card, &bytes, &files);
  // As with the probe, the guest's outputs change only on success.
  if (result == 0) {
    if (bytes_address != 0) mem_write32(m, bytes_address, bytes);
    if (files_address != 0) mem_write32(m, files_address, files);
  }
  if (log_on())
    log_topic("card", "CARDFreeBlocks channel=%d result=%d bytes=%u files=%u", int32_t(channel), result,
              bytes, files);
  answer(m, result);
}

void hle_card_open(Machine* m) {
  const uint32_t channel = arg(m, 0), info = arg(m, 2);
  // One byte more than a longest name with its terminator, as read_name needs.
  char name[CARD_NAME_LENGTH + 2];
  read_name(m, arg(m, 1), name);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  int32_t file_number = -1;
  uint32_t length = 0;
  if (card != nullptr) result = card_find(card, name, &file_number, &length);
  if (result == 0) {
    write_file_info(m, info, channel, uint32_t(file_number));
  } else {
    // card_find may have set these before failing; they are reset for the log line.
    file_number = -1;
    length = 0;
    // Marks the record as not open: this channel is above 1, so a read, write or close through it
    // answers -128. The record's other words are left alone.
    if (info != 0) mem_write32(m, info, NO_CHANNEL);
  }
  if (log_on())
    log_topic("card", "CARDOpen channel=%d name='%s' result=%d file=%d length=%u", int32_t(channel), name,
              result, file_number, length);
  answer(m, result);
}

void hle_card_create_async(Machine* m) {
  const uint32_t channel = arg(m, 0), length = arg(m, 2), info = arg(m, 3), callback = arg(m, 4);
  if (must_wait(m, callback)) return;
  char name[CARD_NAME_LENGTH + 2];
  read_name(m, arg(m, 1), name);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  int32_t file_number = -1;
  if (card != nullptr) result = card_create(card, name, length, &file_number);
  // Unlike open, a failed create leaves the guest's record as it was.
  if (result == 0) {
    write_file_info(m, info, channel, uint32_t(file_number));
  } else {
    file_number = -1;
  }
  if (log_on())
    log_topic("card", "CARDCreateAsync channel=%d name='%s' length=%u result=%d file=%d callback=0x%08X",
              int32_t(channel), name, length, result, file_number, callback);
  answer(m, with_callback(callback, channel, result));
}

void hle_card_delete_async(Machine* m) {
  const uint32_t channel = arg(m, 0), callback = arg(m, 2);
  if (must_wait(m, callback)) return;
  char name[CARD_NAME_LENGTH + 2];
  read_name(m, arg(m, 1), name);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  if (card != nullptr) result = card_delete(card, name);
  if (log_on())
    log_topic("card", "CARDDeleteAsync channel=%d name='%s' result=%d callback=0x%08X", int32_t(channel),
              name, result, callback);
  answer(m, with_callback(callback, channel, result));
}

void hle_card_get_status(Machine* m) {
  const uint32_t channel = arg(m, 0), file_number = arg(m, 1), address = arg(m, 2);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  // Zeroed so that the log and the copy below never depend on fields left unset.
  CardStatus status{};
  if (card != nullptr) result = card_get_status(card, file_number, &status);
  if (result == 0 && address != 0) write_status(m, address, status);
  if (log_on())
    log_topic("card", "CARDGetStatus channel=%d file=%d result=%d", int32_t(channel), int32_t(file_number),
              result);
  answer(m, result);
}

void hle_card_set_status_async(Machine* m) {
  const uint32_t channel = arg(m, 0), file_number = arg(m, 1), address = arg(m, 2), callback = arg(m, 3);
  CardStatus status{};
  // Only these five fields are taken from the guest; name, length, time and codes stay 0 in the
  // status. With a null address the zeroed status passes both checks below, and card_set_status
  // gets null to decide on.
  if (address != 0) {
    status.banner_format = mem_read8(m, address + 46);
    status.image_offset = mem_read32(m, address + 48);
    status.icon_formats = mem_read16(m, address + 52);
    status.icon_param = mem_read16(m, address + 54);
    status.record_offset = mem_read32(m, address + 56);
  }
  // The image data must start in the file's first 512 bytes, or there is none: 511 passes, 512
  // does not.
  const bool image_ok = status.image_offset < IMAGE_OFFSET_LIMIT || status.image_offset == CARD_NO_OFFSET;
  // The 64 bytes at record_offset must not cross a block boundary. The last start allowed in a
  // block is 8192 - 64 = 8128; 8129 is refused.
  const bool record_ok = status.record_offset == CARD_NO_OFFSET ||
                         status.record_offset % CARD_BLOCK_SIZE <= CARD_BLOCK_SIZE - RECORD_BYTES;
  int32_t result = CARD_RESULT_FATAL_ERROR;
  // Bad offsets are refused before waiting for queue room, as a failure queues no callback. The
  // result then stays -128 and the card is not touched.
  if (image_ok && record_ok) {
    if (must_wait(m, callback)) return;
    MemoryCard* card = card_of(channel, &result);
    if (card != nullptr) result = card_set_status(card, file_number, address != 0 ? &status : nullptr);
    result = with_callback(callback, channel, result);
  }
  if (log_on())
    log_topic("card", "CARDSetStatusAsync channel=%d file=%d result=%d callback=0x%08X", int32_t(channel),
              int32_t(file_number), result, callback);
  answer(m, result);
}

void hle_card_get_serial_no(Machine* m) {
  const uint32_t channel = arg(m, 0), address = arg(m, 1);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  // The serial is given out only when the card passes its check; otherwise the check's result is
  // the answer and the guest's memory is not written.
  if (card != nullptr) result = card_check(card);
  if (result == 0 && address != 0) mem_write64(m, address, card_serial(card));
  answer(m, result);
}

void hle_card_unmount(Machine* m) {
  const uint32_t channel = arg(m, 0);
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  // Acts on the card alone; the slot keeps its pointer, so the guest can mount the same card
  // again.
  if (card != nullptr) result = card_unmount(card);
  if (log_on()) log_topic("card", "CARDUnmount channel=%d result=%d", int32_t(channel), result);
  answer(m, result);
}

void hle_card_close(Machine* m) {
  const uint32_t info = arg(m, 0);
  // A null record is given the closed channel, so it is refused below without a test of its own.
  const uint32_t channel = info != 0 ? mem_read32(m, info) : NO_CHANNEL;
  if (channel >= 2) return answer(m, CARD_RESULT_FATAL_ERROR);
  MemoryCard* card = card_slots[channel];
  if (card == nullptr) return answer(m, CARD_RESULT_NOCARD);
  const int32_t result = card_validate_file(card, mem_read32(m, info + 4));
  // Makes a second close of the same record answer -128. When validation fails the record keeps
  // its channel.
  if (result == 0) mem_write32(m, info, NO_CHANNEL);
  answer(m, result);
}

namespace {

// Read and write share their arguments, their range check before any
// buffer is made, and their log line.
struct Transfer {
  // guest is the address of the buffer in guest memory; offset is the position inside the file.
  uint32_t channel, file_number, guest, length, offset, callback;
};

// The record is in r3, then buffer, length, offset and callback in r4 to r7. A null record gives a
// channel that card_of refuses, so the file number 0 beside it never reaches a card.
Transfer transfer_arguments(Machine* m) {
  const uint32_t info = arg(m, 0);
  return {info != 0 ? mem_read32(m, info) : NO_CHANNEL,
          info != 0 ? mem_read32(m, info + 4) : 0,
          arg(m, 1),
          arg(m, 2),
          arg(m, 3),
          arg(m, 4)};
}

void transfer_line(const char* who, const Transfer& t, int32_t result) {
  if (!log_on()) return;
  log_topic("card", "%s channel=%d file=%d offset=%u length=%u result=%d callback=0x%08X", who,
            int32_t(t.channel), int32_t(t.file_number), t.offset, t.length, result, t.callback);
}

}  // namespace

void hle_card_read_async(Machine* m) {
  const Transfer t = transfer_arguments(m);
  if (must_wait(m, t.callback)) return;
  int32_t result;
  MemoryCard* card = card_of(t.channel, &result);
  if (card != nullptr) {
    // The guest's length meets the file's range before a buffer is made for
    // it: without a destination the read stops at -128 only when the range
    // lies inside the file.
    result = card_read(card, t.file_number, t.offset, nullptr, t.length);
    // Here -128 is the go-ahead, not a failure. Another result, such as one for a bad file or
    // range, is already the final answer.
    if (result == CARD_RESULT_FATAL_ERROR) {
      std::vector<uint8_t> buffer;
      // The length comes from the guest, so running out of memory is turned into an I/O error and
      // does not end the program.
      try {
        buffer.resize(t.length);
        result = card_read(card, t.file_number, t.offset, buffer.data(), t.length);
      } catch (const std::bad_alloc&) {
        result = CARD_RESULT_IOERROR;
      }
      // Guest memory is written only after the whole read succeeded, so a failed read leaves the
      // destination as it was.
      if (result == 0) to_guest(m, t.guest, buffer.data(), t.length);
    }
  }
  transfer_line("CARDReadAsync", t, result);
  answer(m, with_callback(t.callback, t.channel, result));
}

void hle_card_write_async(Machine* m) {
  const Transfer t = transfer_arguments(m);
  if (must_wait(m, t.callback)) return;
  int32_t result;
  MemoryCard* card = card_of(t.channel, &result);
  if (card != nullptr) {
    // As for read: the range is checked before the guest's bytes are fetched.
    result = card_write(card, t.file_number, t.offset, nullptr, t.length);
    // A write of 0 bytes has nothing to fetch, so it keeps the answer of the first call.
    if (t.length != 0 && result == CARD_RESULT_FATAL_ERROR) {
      std::vector<uint8_t> buffer;
      try {
        buffer.resize(t.length);
        // Gathers the bytes in one host buffer because the guest's range may not be contiguous in
        // host memory, while card_write takes a single pointer.
        from_guest(m, t.guest, buffer.data(), t.length);
        result = card_write(card, t.file_number, t.offset, buffer.data(), t.length);
      } catch (const std::bad_alloc&) {
        result = CARD_RESULT_IOERROR;
      }
    }
  }
  // Logged before the callback is queued; with_callback hands the result back unchanged, so the
  // guest gets the value in the log.
  transfer_line("CARDWriteAsync", t, result);
  answer(m, with_callback(t.callback, t.channel, result));
}

void hle_card_format_async(Machine* m) {
  const uint32_t channel = arg(m, 0), callback = arg(m, 1);
  // Waiting comes before formatting, so a call repeated for want of queue room does not format the
  // card twice.
  if (must_wait(m, callback)) return;
  int32_t result;
  MemoryCard* card = card_of(channel, &result);
  if (card != nullptr) result = card_format(card);
  if (log_on())
    log_topic("card", "CARDFormatAsync channel=%d result=%d callback=0x%08X", int32_t(channel), result,
              callback);
  answer(m, with_callback(callback, channel, result));
}

// Install-time scans of the game's code and the hooks they place: the native
// memory routines, the XFB reader, the 50/60 Hz question and the start-up in
// 60 Hz. Each check reads the exact instruction words of the one known build;
// a mismatch leaves the game's own code running and says what the player
// loses. Also the DMA write watch (KV_WATCH).
#include <cstdarg>
#include <cstdlib>
#include <iterator>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

// Filled in by the installers below. An address of 0 or a false flag means not found. The 60 Hz
// hooks use the recorded displacements without testing the flags, since they are placed only after
// those were read.
ScanValues scan_values;

namespace {

uint32_t word_at(Machine* m, uint32_t address) { return mem_read32(m, address); }
bool upper_is(Machine* m, uint32_t address, uint16_t upper) { return (word_at(m, address) >> 16) == upper; }
// Load and store instructions keep a signed displacement in their low 16 bits: 0x800D9864 gives
// -26524.
int16_t displacement_at(Machine* m, uint32_t address) {
  return static_cast<int16_t>(word_at(m, address) & 0xFFFF);
}

bool words_match(Machine* m, uint32_t address, const uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (word_at(m, address + 4 * static_cast<uint32_t>(i)) != words[i]) return false;
  }
  return true;
}

constexpr uint32_t MEMMOVE_WORDS[] = {
    0x7C041840, 0x41800028, 0x3884FFFF, 0x38C3FFFF, 0x38A50001, 0x4800000C, 0x8C040001,
    0x9C060001, 0x34A5FFFF, 0x4082FFF4, 0x4E800020, 0x7C842A14, 0x7CC32A14, 0x38A50001,
    0x4800000C, 0x8C04FFFF, 0x9C06FFFF, 0x34A5FFFF, 0x4082FFF4, 0x4E800020,
};
// These nine words also stand inside MEMMOVE_WORDS, from its third word on. Matching them alone
// could take the middle of memmove for a routine of its own, so the scan also wants a BLR just
// before them.
constexpr uint32_t FORWARD_COPY_WORDS[] = {
    0x3884FFFF, 0x38C3FFFF, 0x38A50001, 0x4800000C, 0x8C040001,
    0x9C060001, 0x34A5FFFF, 0x4082FFF4, 0x4E800020,
};
constexpr uint32_t BLR = 0x4E800020;

struct OffsetWord {
  uint32_t offset;
  uint32_t word;
};
// memset's prologue and the words that tell it from its neighbours.
constexpr OffsetWord MEMSET_WORDS[] = {
    {0, 0x9421FFF0},  {4, 0x7C0802A6},  {8, 0x90010014},  {12, 0x93E1000C}, {16, 0x7C7F1B78},
    {20, 0x4800001D}, {48, 0x28050020}, {52, 0x5484063E}, {56, 0x38C3FFFF},
};

// The words at offsets 24 to 44 are not compared. The one at 20 is a call 0x1C bytes ahead, to
// offset 48, where the comparison resumes.
bool memset_at(Machine* m, uint32_t a) {
  for (const OffsetWord& w : MEMSET_WORDS) {
    if (word_at(m, a + w.offset) != w.word) return false;
  }
  return true;
}

constexpr uint32_t XFB_READER_WORDS[] = {
    0x9421FFC0, 0x7C0802A6, 0x90010044, 0xBF010020, 0x7C982378, 0x7C7B1B78, 0x3B800000,
};

constexpr uint32_t QUESTION_CALL_SITE = 0x8001C034;
// The address after the call site, which the hook finds in LR when the question is asked from
// there.
constexpr uint32_t QUESTION_RETURN = 0x8001C038;
constexpr uint32_t RENDER_MODE_50HZ = 0x80301248;
constexpr uint32_t RENDER_MODE_60HZ = 0x80301140;

// Read once, at the first transfer.
struct DmaWatch {
  bool read;
  bool on;
  uint32_t start;
  uint32_t length;
};
DmaWatch dma_watch;

}  // namespace

uint32_t guest_bl_target(Machine* m, uint32_t address) {
  uint32_t w = word_at(m, address);
  // Accepts only a relative branch that sets LR; any other word gives 0.
  if ((w & 0xFC000003u) != 0x48000001u) return 0;
  uint32_t displacement = w & 0x03FFFFFCu;
  // The displacement is signed and 26 bits wide: 0x03FFFFF0 becomes 0xFFFFFFF0, 16 bytes back. A
  // forward case is 0x481E7229 at 0x8001C034, which gives 0x8020325C.
  if ((displacement & 0x02000000u) != 0) displacement |= 0xFC000000u;
  return address + displacement;
}

bool game_code_notes_wanted() {
  return guest_symbols_are_the_games || std::getenv("KV_DEBUG_LOG") != nullptr;
}

void game_code_note(const char* topic, const char* format, ...) {
  if (!game_code_notes_wanted()) return;
  va_list args;
  va_start(args, format);
  log_topic_va(topic, format, args);
  va_end(args);
}

void hle_install_native_memory(Machine* m) {
  // Cleared first so that a second install does not keep addresses from the one before.
  scan_values.memmove_address = scan_values.memset_address = scan_values.forward_copy_address = 0;
  // The first match of each routine is kept. The bound limits where a routine may start, not where
  // it ends.
  for (uint32_t a = 0x80003000; a <= 0x80004FFC; a += 4) {
    if (scan_values.memmove_address == 0 && words_match(m, a, MEMMOVE_WORDS, std::size(MEMMOVE_WORDS))) {
      scan_values.memmove_address = a;
    } else if (scan_values.memset_address == 0 && memset_at(m, a)) {
      scan_values.memset_address = a;
    } else if (scan_values.forward_copy_address == 0 && word_at(m, a - 4) == BLR &&
               words_match(m, a, FORWARD_COPY_WORDS, std::size(FORWARD_COPY_WORDS))) {
      scan_values.forward_copy_address = a;
    }
  }
  if (scan_values.memmove_address != 0) hook_place_replace(scan_values.memmove_address, hle_native_memmove);
  if (scan_values.memset_address != 0) hook_place_replace(scan_values.memset_address, hle_native_memset);
  if (scan_values.forward_copy_address != 0) {
    hook_place_replace(scan_values.forward_copy_address, hle_native_forward_copy);
  }
  game_code_note("hle", "native memcpy 0x%08X memset 0x%08X forward copy 0x%08X", scan_values.memmove_address,
                 scan_values.memset_address, scan_values.forward_copy_address);
}

void hle_install_xfb_reader(Machine* m) {
  const HookSlot* slot = hook_slot_of(XFB_READER_ADDRESS);
  // A notify hook already in the slot is left in place rather than overwritten.
  if (slot != nullptr && slot->notify == nullptr &&
      words_match(m, XFB_READER_ADDRESS, XFB_READER_WORDS, std::size(XFB_READER_WORDS))) {
    hook_place_notify(XFB_READER_ADDRESS, hle_xfb_reader_notify);
    return;
  }
  game_code_note("hle", "XFB reader not found at 0x%08X: the book's photo may lag", XFB_READER_ADDRESS);
}

// Works in two stages. The start-up hook also writes the choice word, whose displacement comes
// from the first stage, so when the question is not found neither hook is placed.
void hle_install_60hz(Machine* m) {
  scan_values.question_found = scan_values.startup_found = false;
  const HookSlot* question = hook_slot_of(QUESTION_ADDRESS);
  // Where only the upper half of a word is compared, it fixes the opcode and registers; the lower
  // half is the displacement recorded below.
  if (!(word_at(m, QUESTION_CALL_SITE) == 0x481E7229 && word_at(m, 0x802032A0) == 0x881F0011 &&
        upper_is(m, 0x8001C074, 0x800D) && word_at(m, QUESTION_REPLACEMENT) == 0x9421FFD0 &&
        question != nullptr && question->replace == nullptr)) {
    game_code_note("hle", "the 50/60 Hz question not found: the game asks it");
    return;
  }
  scan_values.q = displacement_at(m, 0x8001C074);
  scan_values.question_found = true;
  hook_place_replace(QUESTION_ADDRESS, hle_skip_50_60_question);

  const HookSlot* start = hook_slot_of(START_60HZ_ADDRESS);
  if (!(upper_is(m, 0x800185DC, 0xC002) && word_at(m, 0x800185EC) == 0x38031140 &&
        upper_is(m, 0x800185F0, 0x90AD) && upper_is(m, 0x800185F8, 0x908D) &&
        upper_is(m, 0x800185FC, 0xD00D) && word_at(m, 0x800186BC) == 0x481CBB39 &&
        word_at(m, 0x80018440) == 0x38A51248 && start != nullptr && start->replace == nullptr)) {
    log_topic("hle", "the game's start-up in 60 Hz not found: it switches at the quote screen");
    return;
  }
  scan_values.c = displacement_at(m, 0x800185DC);
  scan_values.w1 = displacement_at(m, 0x800185F0);
  scan_values.w2 = displacement_at(m, 0x800185F8);
  scan_values.w3 = displacement_at(m, 0x800185FC);
  scan_values.startup_found = true;
  hook_place_replace(START_60HZ_ADDRESS, hle_start_in_60hz);
}

void hle_xfb_reader_notify(Machine* m) {
  hle_xfb_ram_sync(m->cpu.gpr[3]);
  hle_xfb_texture(m->cpu.gpr[3], m->cpu.gpr[4]);
}

void hle_skip_50_60_question(Machine* m) {
  // Widening through int32_t keeps the sign, so a negative displacement subtracts from r13: with
  // r13 at 0x80400000, -4 gives 0x803FFFFC.
  uint32_t choice = m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{scan_values.q});
  // A call from elsewhere, or one made once a choice is stored, runs the guest's own question.
  if (m->cpu.lr == QUESTION_RETURN && mem_read32(m, choice) == 0) {
    mem_write32(m, choice, 1);
    log_topic("hle", "60 Hz chosen (the 50/60 Hz question skipped)");
    // The routine the question would have led to runs in its place and
    // returns to the same caller.
    m->cpu.pc = QUESTION_REPLACEMENT;
    // Without this the dispatcher would set the PC to LR and the replacement would not run.
    hook_flags.pc_set = 1;
    return;
  }
  hook_flags.run_guest = 1;
}

void hle_start_in_60hz(Machine* m) {
  // Set before the test, so the guest routine runs either way, with its argument swapped when the
  // test passes.
  hook_flags.run_guest = 1;
  if ((m->cpu.lr != 0x800186D8 && m->cpu.lr != 0x800186C0) || m->cpu.gpr[3] != RENDER_MODE_50HZ) return;
  uint32_t r13 = m->cpu.gpr[13];
  auto at = [r13](int16_t offset) { return r13 + static_cast<uint32_t>(int32_t{offset}); };
  m->cpu.gpr[3] = RENDER_MODE_60HZ;
  mem_write32(m, at(scan_values.w1), 0);
  mem_write32(m, at(scan_values.w2), 0x10000);
  // Copied as a raw word from the r2 area, so the value's bits arrive unchanged.
  mem_write32(m, at(scan_values.w3),
              mem_read32(m, m->cpu.gpr[2] + static_cast<uint32_t>(int32_t{scan_values.c})));
  // A non-zero choice also keeps hle_skip_50_60_question from acting later.
  mem_write32(m, at(scan_values.q), 1);
  log_topic("hle", "starting in 60 Hz");
}

void dma_write_watch(Machine* m, const char* name, uint32_t address, uint32_t length) {
  if (!dma_watch.read) {
    dma_watch.read = true;
    const char* value = std::getenv("KV_WATCH");
    if (value != nullptr && value[0] != '\0') {
      char* end = nullptr;
      // The form is start:length, and a start alone watches one byte. Base 0 needs the 0x for
      // hexadecimal: 0x300000:0x20 watches 0x80300000 to 0x8030001F.
      dma_watch.start = static_cast<uint32_t>(std::strtoul(value, &end, 0)) | 0x80000000u;
      dma_watch.length = *end == ':' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0)) : 1;
      dma_watch.on = true;
    }
  }
  if (!dma_watch.on) return;
  // Both sides carry the top bit, so a transfer given as 0x300000 meets a watch on 0x80300000.
  uint32_t a = address | 0x80000000u;
  // Two half-open ranges overlap when each starts before the other ends. With a watch on
  // 0x80300000, a 0x20-byte transfer to 0x802FFFE0 ends just at the start and is not reported.
  if (dma_watch.start < a + length && a < dma_watch.start + dma_watch.length) {
    log_topic("watch", "%s writes 0x%08X..0x%08X (len 0x%X) lr=0x%08X pc=0x%08X frame=%llu", name, address,
              address + length, length, m->cpu.lr, m->cpu.pc,
              static_cast<unsigned long long>(m->cpu.tb / TB_TICKS_PER_FRAME));
  }
}

// The next transfer reads KV_WATCH again.
void dma_write_watch_reset() { dma_watch = {}; }

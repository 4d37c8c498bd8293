// The guest profiler (see guest_profiler.h). Its tables are its own; it
// reads the game thread's PC and one guest word without a lock, so a sample
// may pair a PC with the thread of a neighbouring moment.
#include "machine/diag/guest_profiler.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "machine/memory/guest_memory.h"
#include "platform/files.h"

namespace {

constexpr uint32_t GOLDEN = 0x9E3779B1u;

void profiler_thread(Machine* m) {
  pthread_setname_np(pthread_self(), "guest-prof");
  // Static storage starts zeroed, so every slot begins empty, and keeps two tables of 786432 bytes
  // each off this thread's stack.
  static ProfileSample table[PROFILE_SLOTS];
  static ProfileSample sorted[PROFILE_SLOTS];
  for (uint64_t samples = 1;; ++samples) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(500000));
    uint32_t pc = 0;
    uint32_t thread = 0;
    guest_profile_sample(m, &pc, &thread);
    guest_profile_count(table, pc, thread);
    if (samples % PROFILE_WRITE_EVERY == 0) {
      mkdir("logs", 0777);
      guest_profile_write("logs/guestprof.txt", table, sorted, samples);
    }
  }
}

}  // namespace

void guest_profile_sample(Machine* m, uint32_t* pc, uint32_t* thread) {
  *pc = std::atomic_ref<uint32_t>(m->cpu.pc).load(std::memory_order_relaxed);
  // Turns the guest address into an index into RAM. When the word does not fit inside RAM, `raw`
  // stays 0 and the sample is counted under thread 0.
  uint32_t offset = GUEST_CURRENT_THREAD - GUEST_CACHED_BASE;
  uint32_t raw = 0;
  if (m->ram != nullptr && offset + 4 <= m->ram_size) {
    raw = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m->ram + offset))
              .load(std::memory_order_relaxed);
  }
  // The single load takes the word in host byte order. Copying it back to bytes restores the order
  // in guest memory, so 80 12 34 56 reads as 0x80123456.
  uint8_t bytes[4];
  std::memcpy(bytes, &raw, 4);
  *thread = be_load32(bytes);
}

bool guest_profile_count(ProfileSample* table, uint32_t pc, uint32_t thread) {
  // The shift keeps the top 16 bits of the product, exactly the range of 65536 slots, so a
  // different PROFILE_SLOTS needs a different shift. With thread 0, PC 1 lands in slot 40503 and
  // PC 2 in slot 15470.
  uint32_t slot = (((thread * GOLDEN) ^ pc) * GOLDEN) >> 16;
  for (uint32_t probe = 0; probe < PROFILE_SLOTS; ++probe, slot = (slot + 1) % PROFILE_SLOTS) {
    ProfileSample& s = table[slot];
    // Entries are never removed, so a pair cannot lie beyond the first empty slot of its probe
    // run. Emptiness is judged by the count, which leaves PC 0 with thread 0 a valid pair.
    if (s.count == 0) {
      s = {pc, thread, 1};
      return true;
    }
    if (s.pc == pc && s.thread == thread) {
      ++s.count;
      return true;
    }
  }
  return false;
}

bool guest_profile_compare(const ProfileSample& a, const ProfileSample& b) { return a.count > b.count; }

bool guest_profile_write(const char* path, const ProfileSample* table, ProfileSample* sorted,
                         uint64_t samples) {
  // Sorting the live table would move pairs away from their hash slots, and later lookups would
  // miss them.
  std::memcpy(sorted, table, sizeof(ProfileSample) * PROFILE_SLOTS);
  std::sort(sorted, sorted + PROFILE_SLOTS, guest_profile_compare);
  // Rewritten every 2 s while someone may be reading it: the new profile
  // replaces the old one whole.
  std::string temporary = std::string(path) + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return false;
  bool ok = std::fprintf(out, "# %llu samples (0.5 ms)\n", static_cast<unsigned long long>(samples)) > 0;
  // Empty slots have count 0 and sort last, so the first one ends the list.
  for (uint32_t i = 0; i < PROFILE_SLOTS && sorted[i].count != 0 && ok; ++i) {
    ok = std::fprintf(out, "%u %08X %08X\n", sorted[i].count, sorted[i].pc, sorted[i].thread) > 0;
  }
  // The close comes first in the expression so that it happens even after a failed print; its
  // result also reports buffered bytes that could not be written.
  ok = std::fclose(out) == 0 && ok;
  if (!ok || rename_replace(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The thread's loop has no exit and nothing joins it, so the machine must outlive it.
void guest_profiler_start(Machine* m) { std::thread(profiler_thread, m).detach(); }

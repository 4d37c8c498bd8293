// The process-wide Machine and its start and end: program_main initialises
// it once before the DOL is loaded and releases it after every other
// subsystem has shut down.
#include "machine/cpu/machine.h"

#include "platform/log_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Machine g_machine;

bool machine_init(Machine* m) {
  // Bytes, not members: the stored CpuState block must carry zeroed padding
  // and reserved areas.
  std::memset(static_cast<void*>(m), 0, sizeof(Machine));
  // Presence alone counts, even an empty or "0" value: room slots need the
  // larger memory whatever the switch says.
  m->ram_size = std::getenv("KV_ROOM_SLOTS") != nullptr ? RAM_SIZE_ROOM_SLOTS : RAM_SIZE_DEFAULT;
  m->ram = static_cast<uint8_t*>(std::calloc(m->ram_size, 1));
  if (m->ram == nullptr) {
    log_message("error: failed to allocate %u bytes for RAM", m->ram_size);
    return false;
  }
  m->cpu.spr[SPR_PVR] = PVR_VALUE;
  return true;
}

void machine_release(Machine* m) {
  std::free(m->ram);
  m->ram = nullptr;
}

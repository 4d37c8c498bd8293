// The quick-state reader as a load runs it: the whole file is checked before
// anything is applied, then the sections are applied to the machine; and the
// two probes that read a state's header without loading it.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/cpu/machine.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/quick_state.h"

namespace {

constexpr uint32_t kFuzzQuickStateRam = 0x100000;

const QuickStateHost kHost = {
    [] { return false; },
    [] { return true; },
    [](uint8_t*, uint64_t) -> uint64_t { return 0; },
    [](const uint8_t*, uint64_t) { return true; },
    [](const char*) {},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!machine_init(&g_machine)) std::abort();
  // Every load that passes the checks writes all of RAM: a smaller one keeps
  // the runs fast and the checks the same (the seeds are made for it).
  g_machine.ram_size = kFuzzQuickStateRam;
  aram_alloc();
  if (!extra_regions_init(&extra_regions)) std::abort();
  quick_state_reset();
  quick_state_set_host(&kHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_file("qstate", data, size);
  quick_state_memory_size(path.c_str());
  quick_state_is_coop(path.c_str());
  quick_state_read(&g_machine, path.c_str());
  return 0;
}

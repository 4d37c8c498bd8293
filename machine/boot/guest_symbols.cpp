// Look-ups over the guest symbol table and the dispatcher's table of known
// SDK addresses.
#include "machine/boot/guest_symbols.h"

#include <cstring>

const char* guest_symbol_name(uint32_t address) {
  // Several names may share an address; the search answers with the first
  // equal record it meets.
  uint32_t lo = 0;
  uint32_t hi = guest_symbol_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t at = guest_symbols[mid].address;
    if (at == address) return guest_symbols[mid].name;
    if (at < address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

uint32_t guest_symbol_address(const char* name) {
  if (name == nullptr) return 0;
  for (uint32_t i = 0; i < guest_symbol_count; ++i) {
    if (std::strcmp(guest_symbols[i].name, name) == 0) return guest_symbols[i].address;
  }
  return 0;
}

// Three names appear twice; the later row of each never answers.
KnownSdkAddress known_sdk_addresses[KNOWN_SDK_ADDRESS_COUNT] = {
    {0, "GXGetGPStatus"},
    {0, "GXGetFifoStatus"},
    {0, "GXEnableBreakPt"},
    {0, "GXDisableBreakPt"},
    {0, "OSSendMessage"},
    {0, "OSReceiveMessage"},
    {0, "VISetPostRetraceCallback"},
    {0, "VISetPreRetraceCallback"},
    {0, "GXSetBreakPtCallback"},
    {0, "GXSetDrawDoneCallback"},
    {0, "GXSetDrawDone"},
    {0, "GXFinishInterruptHandler"},
    {0, "OSJamMessage"},
    {0, "OSDisableScheduler"},
    {0, "VISetBlack"},
    {0, "GXCopyDisp"},
    {0, "VISetNextFrameBuffer"},
    {0, "OSEnableScheduler"},
    {0, "ARInit"},
    {0, "ARGetBaseAddress"},
    {0, "ARGetSize"},
    {0, "VIInit"},
    {0, "VIWaitForRetrace"},
    {0, "VIConfigure"},
    {0, "VISetNextFrameBuffer"},
    {0, "OSLoadContext"},
    {0, "__OSReschedule"},
    {0, "OSResumeThread"},
    {0, "__OSInterruptInit"},
    {0, "OSSleepThread"},
    {0, "OSSuspendThread"},
    {0, "GXSetDrawDone"},
    {0, "GXFinishInterruptHandler"},
};

const char* hle_known_address_name(uint32_t address) {
  // An unresolved row (address 0) names nothing.
  for (const KnownSdkAddress& row : known_sdk_addresses) {
    if (row.address != 0 && row.address == address) return row.name;
  }
  return nullptr;
}

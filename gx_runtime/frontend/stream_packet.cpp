// The names of the event kinds (events become packets in the header).
#include "gx_runtime/frontend/stream_packet.h"

namespace {

constexpr const char* EVENT_NAMES[] = {
    "unknown",
    "fifo-bytes",
    "display-list",
    "cp-array-base",
    "cp-array-stride",
    "indexed-span",
    "texture",
    "tlut",
    "copy-destination",
    "bp-reg",
    "xf-load",
    "cull-all",
    "draw",
    "indexed-xf-load",
    "cp-vcd",
    "cp-vat",
    "vertex-layout",
    "invalidate-vtx-cache",
};

}  // namespace

const char* stream_event_name(uint32_t kind) {
  return kind < sizeof EVENT_NAMES / sizeof EVENT_NAMES[0] ? EVENT_NAMES[kind] : "unknown";
}

// Co-op continuations of the dispatcher. The co-op mode does not arm any of
// them yet.
#include "machine/hle_coop_continuations.h"

CoopContinuation hle_coop_continuation(Machine*, uint32_t) { return CoopContinuation::unarmed; }

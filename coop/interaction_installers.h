// What the co-op installer asks of the co-op interaction for finishing
// moves: the trace switch (KV_FIN_TRACE) with its installer, and the
// finishing close-up's installer. Called once, at start-up.
#pragma once

#include "coop/fights/finish_closeup.h"

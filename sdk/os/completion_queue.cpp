// Completion-callback delivery. Nothing queues callbacks yet, so there is
// never one to deliver.
#include "sdk/os/completion_queue.h"

bool hle_deliver_callback(Machine*) { return false; }

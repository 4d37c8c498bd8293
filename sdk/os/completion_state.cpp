// Storage of the completion-callback queue and the delivery record.
#include "sdk/os/completion_state.h"

CompletionQueue completion_queue;
CallbackInjection callback_injection;
TomeCopyCallbacks tome_copy_callbacks;

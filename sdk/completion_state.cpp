// Storage of the completion-callback queue and the delivery record.
#include "sdk/completion_state.h"

CompletionQueue completion_queue;
CallbackInjection callback_injection;

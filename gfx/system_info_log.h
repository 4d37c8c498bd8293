// The machine description written to the log at renderer start-up.
#pragma once

namespace vantor {

// CPU model, memory, architecture, operating system and every graphics
// adapter, one info line each; failures are logged and skipped. Main thread.
void log_system_info();

}  // namespace vantor

// The input layer's log lines (module "vantor::input"): the gamepad manager,
// the mapping and bindings readers. The front end points the sink at its log
// at start-up; until then lines go to the standard error stream. Tests
// capture the lines through the same sink.
#pragma once

#include <string>

enum class PadLogLevel { info, warning };

using PadLogSink = void (*)(PadLogLevel level, const std::string& line);

// Null restores the standard error stream.
void pad_set_log_sink(PadLogSink sink);
void pad_log(PadLogLevel level, const std::string& line);

// A user's file refused, whole or in part: one line with its path and what
// became of it, at the default level (the warnings above stay behind the
// renderer's log switch).
void pad_log_refused(const std::string& path, const std::string& reason);

// The GX layer's command processor: walks a buffer of GX command bytes
// (CP, XF and BP register writes, indexed XF loads, display-list calls,
// draws) and the host extension commands under opcode 0x50 into GxState and
// the layer's draws.
//
// Bytes differ by who wrote them. Host code's bytes are trusted: extension
// commands are obeyed (they carry raw host pointers) and a malformed command
// is a fault of ours, fatal. Guest bytes (the write-gather bytes of the
// GX-layer mode and every display list) run with the extensions off, and a
// bad command (unknown opcode, a 0x50, operands or vertices past the end)
// is logged and drops the rest of its list or span; the next span runs.
// Nothing is ever read past a buffer.
//
// Runs once a frame when the runtime flushes its EmitBuffer, on the main
// thread; display lists nest up to 16 calls deep.
#pragma once

#include <cstdint>
#include <span>

#include "gx_runtime/emit/emit_buffer.h"

namespace vantor::gx {

// Host-written bytes; `big_endian` says how multi-byte operands are stored.
void command_processor(const uint8_t* bytes, uint32_t length, bool big_endian);
// A buffer of host bytes with guest-written spans inside it (the
// EmitBuffer's). Spans are sorted and do not overlap; parts of a span past
// the buffer are ignored.
void command_processor_spans(const uint8_t* bytes, uint32_t length, bool big_endian,
                             std::span<const GxEmitSpan> guest_spans);

// The display-list bytes one buffer may walk (0: the usual 16 MiB). The
// fuzzing entry lowers it: a list calling itself then stops as surely but
// soon enough to be told from a hang on a busy machine.
void command_processor_set_list_budget(uint64_t bytes);

// The fuzzing entry: a stream of guest bytes cut into spans and a small
// guest memory of display lists, both from the input.
int command_processor_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::gx

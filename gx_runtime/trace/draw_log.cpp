// The draw-transform and draw-light logs.
#include "gx_runtime/trace/draw_log.h"

#include <bit>
#include <cstdio>

#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/timing/frame_end.h"
#include "platform/env.h"
#include "platform/log_line.h"

namespace {

// Main thread writes before decoding starts; the logging thread reads and
// owns the counters.
DrawLogSettings settings{};
// Counts logged draws over the whole run, not per frame, since it is held against the limit.
uint64_t logged = 0;
// Frame numbers start at 1, so 0 makes the first record begin a new frame.
uint64_t counted_frame = 0;
uint64_t draws_this_frame = 0;

constexpr const char* PREFIX = "DOL_VANTOR_RECOMP_DRAW_";

// The buffer leaves 72 characters for the name after the prefix; a longer one would be cut and a
// different variable looked up.
const char* draw_env(const char* name) {
  char full[96];
  std::snprintf(full, sizeof full, "%s%s", PREFIX, name);
  return env_get(full);
}

bool leads_with_digit(const char* text) { return text != nullptr && text[0] >= '0' && text[0] <= '9'; }

// Reinterprets the raw register word without converting it: 0x3F800000 becomes 1.0.
float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// A channel control that enables lighting (bit 1) and selects a light.
bool control_lit(uint32_t control) { return (control & 2) != 0 && (control & 0x783C) != 0; }
// The light bits sit in two groups, bits 2-5 for lights 0-3 and bits 11-14 for lights 4-7, and are
// joined into one byte. A control of 0x0804 gives 0x11, lights 0 and 4.
uint32_t control_lights(uint32_t control) { return (control >> 2 & 0xF) | (control >> 11 & 0xF) << 4; }

constexpr const char* CONTROL_NAMES[4] = {"cctrl0", "cctrl1", "actrl0", "actrl1"};

void log_transform(const DrawRecord& record, const XfRawBlock& xf, uint64_t frame, uint64_t draw,
                   uint64_t total) {
  const DrawStateWords& s = record.state;
  uint32_t used = 0;
  // Per-vertex indices may use several matrices, so their mask is taken whole. Otherwise the
  // current matrix is the only one: index 3 gives 0x008. An index of 10 or more leaves the mask
  // empty, and no matrix is printed.
  if ((s.flags & DRAW_PER_VERTEX_MATRIX) != 0 && s.matrix_use_mask != 0) {
    used = s.matrix_use_mask;
  } else if (s.position_matrix < 10) {
    used = 1u << s.position_matrix;
  }
  const TextureSlot& texture = record.textures[0];
  log_topic(
      "gfx",
      "draw-transform frame=%llu draw=%zu seq=%u total=%llu prim=0x%02X fmt=%u count=%u vsize=%u "
      "payload=%zu cull=%d tex=%u:0x%08X flags=0x%X current_pn=%u payload_pn_mask=0x%03X pn_used=0x%03X "
      "pn_valid=0x%03X pos_valid=0x%03X arrays=%u active=0x%04X",
      static_cast<unsigned long long>(frame), static_cast<size_t>(draw), record.sequence,
      static_cast<unsigned long long>(total), record.primitive, record.vertex_format, record.vertex_count,
      record.vertex_size, record.vertex_bytes().size(), record.cull_all, texture.unit, texture.address,
      s.flags, s.position_matrix, s.matrix_use_mask, used, used & s.complete_matrix_mask,
      s.complete_matrix_mask, record.span_count, record.array_mask);
  // Without the captured flag the words are reported as invalid instead of being printed as if
  // they belonged to this draw.
  if ((s.flags & DRAW_VIEWPORT_CAPTURED) != 0) {
    const uint32_t* v = s.viewport;
    log_topic("gfx", "draw-transform viewport %.8g %.8g %.8g %.8g %.8g %.8g", as_float(v[0]), as_float(v[1]),
              as_float(v[2]), as_float(v[3]), as_float(v[4]), as_float(v[5]));
  } else {
    log_topic("gfx", "draw-transform viewport invalid");
  }
  if ((s.flags & DRAW_PROJECTION_CAPTURED) != 0) {
    const uint32_t* p = s.projection;
    log_topic("gfx", "draw-transform projection type=%u %.8g %.8g %.8g %.8g %.8g %.8g", s.projection_type,
              as_float(p[0]), as_float(p[1]), as_float(p[2]), as_float(p[3]), as_float(p[4]), as_float(p[5]));
  } else {
    log_topic("gfx", "draw-transform projection invalid");
  }
  for (uint32_t i = 0; i < 10; ++i) {
    if ((used >> i & 1) == 0) continue;
    // A matrix the draw uses but that was not completely loaded is named as invalid, so its
    // partial words are not mistaken for a transform.
    if ((s.complete_matrix_mask >> i & 1) == 0) {
      log_topic("gfx", "draw-transform pnmtx[%u] invalid", i);
      continue;
    }
    // The draw's own matrix rides in its state when it carries one.
    const uint32_t* m = s.matrix.carried && i == s.position_matrix ? s.matrix.position[0] : xf.position[i];
    log_topic("gfx", "draw-transform %s[%u] %.8g %.8g %.8g %.8g | %.8g %.8g %.8g %.8g | %.8g %.8g %.8g %.8g",
              "pnmtx", i, as_float(m[0]), as_float(m[1]), as_float(m[2]), as_float(m[3]), as_float(m[4]),
              as_float(m[5]), as_float(m[6]), as_float(m[7]), as_float(m[8]), as_float(m[9]), as_float(m[10]),
              as_float(m[11]));
  }
}

void log_light(const XfRawBlock& xf, uint64_t frame, uint64_t draw) {
  const uint32_t* r =
      xf.registers_1009;  // 0x1009 channel count, 0x100A-0x100D colours, 0x100E-0x1011 controls
  // Keeps bit 0, the channel count, and bits 5-8, the four controls; bit n stands for register
  // 0x1009 + n. The colour bits are dropped, so the colours below are printed whether or not they
  // were written.
  const uint32_t mask = xf.registers_1009_mask & 0x1E1;
  log_topic("gfx",
            "draw-light frame=%llu draw=%zu chan_mask=0x%03X numchans=%u amb0=0x%08X amb1=0x%08X "
            "mat0=0x%08X mat1=0x%08X",
            static_cast<unsigned long long>(frame), static_cast<size_t>(draw), mask,
            (mask & 1) != 0 ? r[0] : 0, r[1], r[2], r[3], r[4]);
  for (uint32_t k = 0; k < 4; ++k) {
    // A control that was not written is skipped, because its word says nothing about the draw.
    if ((mask >> (5 + k) & 1) == 0) continue;
    const uint32_t c = r[5 + k];
    log_topic("gfx", "draw-light %s=0x%08X lit=%u matsrc=%u ambsrc=%u diffunc=%u attnfunc=%u lights=0x%02X",
              CONTROL_NAMES[k], c, c >> 1 & 1, c & 1, c >> 6 & 1, c >> 7 & 3, c >> 9 & 3, control_lights(c));
  }
  for (uint32_t i = 0; i < 8; ++i) {
    // Lights with no mask bit set are left out. A partly set one is printed in full, with its mask
    // beside it.
    if (xf.light_mask[i] == 0) continue;
    const uint32_t* l =
        xf.light[i];  // words 3 colour, 4-6 cosine, 7-9 distance, 10-12 position, 13-15 direction
    log_topic("gfx",
              "draw-light light[%u] mask=0x%04X col=0x%08X cos=%.8g,%.8g,%.8g dist=%.8g,%.8g,%.8g "
              "pos=%.8g,%.8g,%.8g dir=%.8g,%.8g,%.8g",
              i, xf.light_mask[i], l[3], as_float(l[4]), as_float(l[5]), as_float(l[6]), as_float(l[7]),
              as_float(l[8]), as_float(l[9]), as_float(l[10]), as_float(l[11]), as_float(l[12]),
              as_float(l[13]), as_float(l[14]), as_float(l[15]));
  }
}

}  // namespace

// Reads decimal digits up to the first other character, so "12abc" gives 12 and "010" gives 10.
// Null, empty text and "-5" give the fallback. There is no overflow check: a number too large for
// 64 bits wraps.
uint64_t draw_log_number(const char* text, uint64_t fallback) {
  if (!leads_with_digit(text)) return fallback;
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value;
}

DrawLogSettings draw_log_settings_from_environment() {
  DrawLogSettings s{};
  // Only the presence of these three variables counts, so setting one to 0 still turns it on.
  s.light_log = draw_env("LIGHT_LOG") != nullptr;
  s.lit_only = draw_env("LIGHT_LIT_ONLY") != nullptr;
  s.transform_log = draw_env("TRANSFORM_LOG") != nullptr;
  s.frame = draw_log_number(draw_env("TRANSFORM_FRAME"), 0);
  s.min_frame = draw_log_number(draw_env("TRANSFORM_MIN_FRAME"), 0);
  const char* draw = draw_env("TRANSFORM_DRAW");
  // -1 stands for any draw, which is why the field is signed. The mask keeps a large number from
  // turning negative.
  s.draw = leads_with_digit(draw) ? static_cast<int64_t>(draw_log_number(draw, 0) & 0x7FFFFFFF) : -1;
  const char* sequence = draw_env("TRANSFORM_SEQUENCE");
  // Any text that is not empty turns the filter on. Text without a leading digit then selects
  // sequence 0.
  s.sequence_on = sequence != nullptr && sequence[0] != '\0';
  s.sequence = draw_log_number(sequence, 0);
  s.limit = draw_log_number(draw_env("TRANSFORM_LIMIT"), 1);
  if (s.limit == 0) s.limit = 1;
  return s;
}

// Starts the counts afresh even when the log is off. Settings and counters have no lock, so this
// must finish before draws are logged.
void draw_log_configure(const DrawLogSettings& given) {
  settings = given;
  // Repeated here because settings can also be passed in directly, and a limit of 0 would stop
  // every record.
  if (settings.limit == 0) settings.limit = 1;
  logged = 0;
  counted_frame = 0;
  draws_this_frame = 0;
  if (!settings.on()) return;
  if (settings.sequence_on) {
    log_topic("gfx", "draw-transform log enabled frame=%llu draw=%ld min_frame=%llu sequence=%llu limit=%lu",
              static_cast<unsigned long long>(settings.frame), static_cast<long>(settings.draw),
              static_cast<unsigned long long>(settings.min_frame),
              static_cast<unsigned long long>(settings.sequence), static_cast<unsigned long>(settings.limit));
  } else {
    log_topic("gfx", "draw-transform log enabled frame=%llu draw=%ld min_frame=%llu sequence=any limit=%lu",
              static_cast<unsigned long long>(settings.frame), static_cast<long>(settings.draw),
              static_cast<unsigned long long>(settings.min_frame),
              static_cast<unsigned long>(settings.limit));
  }
}

bool draw_log_on() { return settings.on(); }

void gx_draw_log(const DrawRecord& record, uint64_t total) {
  // The frame's draw index restarts with each new frame number, counted on
  // this thread so that no other thread resets it under the log.
  const uint64_t frame = gx_present_count() + 1;
  if (frame != counted_frame) {
    counted_frame = frame;
    draws_this_frame = 0;
  }
  // Counted before any filter, so the index is the draw's true place in its frame, starting at 0.
  // A draw setting of 5 therefore picks the sixth draw.
  const uint64_t draw = draws_this_frame++;
  if (!settings.on() || logged >= settings.limit) return;
  if (frame < settings.min_frame) return;
  // Frame 0 means any frame, which is free for this use because real numbers start at 1.
  if (settings.frame != 0 && frame != settings.frame) return;
  if (settings.draw >= 0 && draw != static_cast<uint64_t>(settings.draw)) return;
  if (settings.sequence_on && record.sequence != settings.sequence) return;
  // Takes the registers from the shared block when the record points to one, otherwise from the
  // record's own copy. This is a reference, so the block has to stay unchanged until both logs are
  // written.
  const XfRawBlock& xf = record.draw_xf != nullptr ? record.draw_xf->raw : record.xf;
  if (settings.lit_only) {
    bool lit = false;
    // A control counts only if it was written, enables lighting and selects a light. One such
    // control among the four is enough.
    for (uint32_t k = 0; k < 4; ++k)
      lit = lit || ((xf.registers_1009_mask >> (5 + k) & 1) != 0 && control_lit(xf.registers_1009[5 + k]));
    if (!lit) return;
  }
  // Raised only after all filters have passed, so skipped draws do not use up the limit. With the
  // default of 1, the first matching draw is logged and later ones are not.
  ++logged;
  log_transform(record, xf, frame, draw, total);
  if (settings.light_log) log_light(xf, frame, draw);
}

uint64_t draw_log_logged() { return logged; }

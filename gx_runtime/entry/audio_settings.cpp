// Queue settings of the sound output.
#include "gx_runtime/entry/audio_settings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// A leading decimal with an optional sign; none without digits.
std::optional<int64_t> leading_decimal(const char* text) {
  // Leading blanks or a lone sign count as no number, while text after the digits is ignored:
  // "12ms" gives 12.
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return std::nullopt;
  int64_t value = 0;
  // Capped at every digit, so a long run cannot overflow.
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), 1'000'000'000);
  return negative ? -value : value;
}

}  // namespace

int32_t gx_audio_prebuffer_ms_for(const char* text) {
  const std::optional<int64_t> value = leading_decimal(text);
  if (!value) return 40;
  // A number out of range is clamped, not replaced by the default: "5" gives 20.
  return static_cast<int32_t>(std::clamp<int64_t>(*value, 20, 500));
}

int32_t gx_audio_max_queue_ms_for(const char* text, int32_t prebuffer_ms) {
  const std::optional<int64_t> value = leading_decimal(text);
  const int32_t queue = value ? static_cast<int32_t>(std::clamp<int64_t>(*value, prebuffer_ms, 1000)) : 250;
  // With a prebuffer of 40, "50" gives 140; with 500 and no text, 600.
  return std::max(queue, prebuffer_ms + 100);
}

/*
 * Formats log messages and puts each one out as a single newline-terminated string followed by a
 * flush. The printf-style functions hand their arguments to topic_line, which formats into a stack
 * buffer or, for a longer message, into a heap string; LogLine gathers its text over several calls
 * instead. Both ways end in log_write_line. No state is shared between calls, and running out of
 * memory in topic_line or log_write_line leads to a plainer write, not an exception.
 */
#include "platform/log_line.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void log_write_line(LogStream stream, std::string_view line) noexcept {
  FILE* out = stream == LogStream::Output ? stdout : stderr;
  try {
    std::string whole;
    // Room for the newline too, so that push_back needs no second allocation.
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), out);
  } catch (...) {
    // Out of memory: the line in two writes beats no line.
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  std::fflush(out);
}

namespace {

void topic_line(LogStream stream, const char* topic, const char* format, va_list args) noexcept {
  // Most lines fit the stack buffer; a longer one is formatted again in full.
  char small[512];
  // No topic: the line is the message alone.
  const int prefix = topic != nullptr ? std::snprintf(small, sizeof small, "[%s] ", topic) : 0;
  if (prefix < 0) return;
  va_list again;
  // The first vsnprintf uses up `args`, so the copy for a second formatting is taken before it.
  va_copy(again, args);
  const size_t room = sizeof small - static_cast<size_t>(prefix);
  const int length = std::vsnprintf(small + prefix, room, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The returned length leaves out the terminating null, so a length equal to `room` was already
  // cut. With "[run] " the prefix is 6 and `room` 506: up to 505 characters stay on the stack.
  if (static_cast<size_t>(length) < room) {
    va_end(again);
    log_write_line(stream, std::string_view(small, static_cast<size_t>(prefix + length)));
    return;
  }
  try {
    std::string line(small, static_cast<size_t>(prefix));
    // One byte more than the text, for vsnprintf's null; the second resize drops it.
    line.resize(static_cast<size_t>(prefix + length) + 1);
    std::vsnprintf(line.data() + prefix, static_cast<size_t>(length) + 1, format, again);
    line.resize(static_cast<size_t>(prefix + length));
    va_end(again);
    log_write_line(stream, line);
  } catch (...) {
    // log_write_line is noexcept, so only the string's allocations lead here, before the va_end
    // above.
    va_end(again);
    // Out of memory: what fitted the buffer, cut short.
    log_write_line(stream, std::string_view(small, sizeof small - 1));
  }
}

}  // namespace

void log_topic(const char* topic, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  topic_line(LogStream::Error, topic, format, args);
  va_end(args);
}

void log_topic_va(const char* topic, const char* format, va_list args) noexcept {
  topic_line(LogStream::Error, topic, format, args);
}

void log_message(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  topic_line(LogStream::Error, nullptr, format, args);
  va_end(args);
}

void log_topic_out(const char* topic, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  topic_line(LogStream::Output, topic, format, args);
  va_end(args);
}

LogLine::LogLine(const char* topic) : text_(std::string("[") + (topic != nullptr ? topic : "") + "] ") {}

LogLine& LogLine::add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A failed or empty format leaves the text as it was.
  if (length > 0) {
    const size_t at = text_.size();
    text_.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(text_.data() + at, static_cast<size_t>(length) + 1, format, again);
    text_.resize(at + static_cast<size_t>(length));
  }
  va_end(again);
  return *this;
}

void LogLine::write(LogStream stream) const noexcept { log_write_line(stream, text_); }

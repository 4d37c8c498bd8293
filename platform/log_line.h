// The one way a line of the program's log leaves the process. The game side's
// topic lines ("[run] ...", "[card] ..."), the renderer's log sink and the GX
// runtime's log callback all write through log_write_line: the whole line,
// newline included, in one write, so that lines of different threads never mix
// and every line reaches the log tee (and from it the problem reports) whole.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

enum class LogStream {
  Output,  // the standard output stream
  Error,   // the standard error stream
};

// Writes `line` and a newline as one write, then flushes the stream.
void log_write_line(LogStream stream, std::string_view line) noexcept;

// "[topic] message" on the standard error stream; the message is formatted by
// printf's rules and takes no newline of its own. A message of any length is
// written whole.
void log_topic(const char* topic, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
// log_topic for a function of printf's kind that passes its own arguments on.
void log_topic_va(const char* topic, const char* format, va_list args) noexcept
    __attribute__((format(printf, 2, 0)));
// A line whose fixed text has no topic ("error: ...", "warn: ..."), on the
// standard error stream, formatted by printf's rules, without a newline.
void log_message(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// A topic line on the standard output stream, for the topics that print there.
void log_topic_out(const char* topic, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// A line made in steps, such as a list of values of any length: each part is
// appended by printf's rules, and write() puts out "[topic] parts" the way
// log_topic does (on the standard error stream unless told), in one write, so that another thread's line
// never lands inside it.
class LogLine {
 public:
  explicit LogLine(const char* topic);
  LogLine& add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void write(LogStream stream = LogStream::Error) const noexcept;

 private:
  std::string text_;
};

// Whole-file reading and writing for the front end's files: every file the
// front end reads (the stamps, the menu documents and style sheets, the
// faces, the launcher's music) goes through one bounded reader with its
// format's own limit; every file it writes is replaced through "<path>.tmp".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest file of each kind, each well past the largest real one.
// A stamp: one line or a few (firstrun.txt, prepared.txt, the portraits').
inline constexpr uint64_t kStampFileLimit = 64 * 1024;
// A menu document or style sheet: the program's own are some 100 KB.
inline constexpr uint64_t kDocumentFileLimit = 8u << 20;
// A face: the largest real faces (whole scripts of ideographs) hold 20 to
// 30 MB.
inline constexpr uint64_t kFaceFileLimit = 64u << 20;
// The launcher's music: minutes of CD-quality sound.
inline constexpr uint64_t kMusicFileLimit = 256u << 20;

// What the reader found.
struct FrontendFile {
  bool ok = false;       // `bytes` hold the whole file
  bool missing = false;  // nothing at the path
  // Why a file that is there was refused, in the user's words: "not a
  // regular file (a character device)", "6442450944 bytes; a face is at
  // most 67108864", "unreadable (Permission denied)".
  std::string problem;
  std::vector<uint8_t> bytes;
};
// Reads the regular file at `path` whole when it holds at most `limit`
// bytes; `what` names its kind ("a face") for the refusal. A link to a
// device, a pipe or a file past the limit is refused before a byte is
// allocated for it. Logs nothing: the caller says what a refusal means.
FrontendFile read_frontend_file(const std::string& path, uint64_t limit, const char* what);

// A stamp file as text: empty when it is missing or refused; a refused one
// is logged with its path and reason, as the stamp's owner reads it as
// missing.
std::string read_stamp_file(const std::string& path);

// Writes "<path>.tmp" and renames it over the path. True only when every
// byte was written and the rename succeeded; on failure the temporary file
// is removed and the path keeps its old content.
bool write_file_replacing(const char* path, const uint8_t* bytes, size_t size);
inline bool write_file_replacing(const char* path, const std::vector<uint8_t>& bytes) {
  return write_file_replacing(path, bytes.data(), bytes.size());
}
// A text written the same way.
inline bool write_text_replacing(const std::string& path, const std::string& text) {
  return write_file_replacing(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

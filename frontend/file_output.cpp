// The writer never touches the target until the whole new content is on the
// disc, so a full disc or a crash mid-write leaves the old file whole.
#include "frontend/file_output.h"

#include "platform/files.h"
#include "platform/log_line.h"

FrontendFile read_frontend_file(const std::string& path, uint64_t limit, const char* what) {
  FrontendFile file;
  const FileRead read = file_read_bounded(path.c_str(), limit, file.bytes, true);
  file.ok = read.status == FileReadStatus::ok;
  file.missing = read.status == FileReadStatus::missing;
  if (!file.ok && !file.missing) file.problem = file_read_problem(read, limit, what);
  return file;
}

std::string read_stamp_file(const std::string& path) {
  FrontendFile file = read_frontend_file(path, kStampFileLimit, "a stamp file");
  if (!file.problem.empty()) {
    log_topic("frontend", "%s: %s; read as missing", path.c_str(), file.problem.c_str());
  }
  return std::string(file.bytes.begin(), file.bytes.end());
}

bool write_file_replacing(const char* path, const uint8_t* bytes, size_t size) {
  return file_replace(path, bytes, size);
}

// The document layer's system and file interfaces as the program gives them:
// messages routed to the renderer's log (an assertion is fatal), the
// on-screen text input area placed under the caret, and files read through
// SDL's I/O streams with "file://" and relative paths resolved against the
// renderer's base path. Main thread.
#pragma once

#include "frontend/document/platform_sdl.h"

#include <string>

namespace vantor {
// The renderer's base path: the start-up configuration's, else the
// program's folder as SDL names it; it ends with a separator.
std::string base_path();
}  // namespace vantor

namespace vantor::rmlui {

class SystemInterface_Vantor : public SystemInterface_SDL {
 public:
  SystemInterface_Vantor();
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override;
  void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
  void DeactivateKeyboard() override;
  bool text_input_active() const { return text_input_active_; }

 private:
  uint32_t requested_kind_ = 0;  // plain text
  uint32_t active_kind_ = 0;
  bool text_input_active_ = false;
};

// "file://" taken off; a relative path put under the base path.
std::string resolve_file_path(const std::string& path);

class FileInterface_SDL : public Rml::FileInterface {
 public:
  Rml::FileHandle Open(const Rml::String& path) override;
  void Close(Rml::FileHandle file) override;
  size_t Read(void* buffer, size_t size, Rml::FileHandle file) override;
  bool Seek(Rml::FileHandle file, long offset, int origin) override;
  size_t Tell(Rml::FileHandle file) override;
  size_t Length(Rml::FileHandle file) override;
  // Through the front end's bounded reader: only a regular file, and only
  // within its kind's limit (Rml::file_limit), is read.
  bool LoadFile(const Rml::String& path, Rml::String& out_data) override;
};

}  // namespace vantor::rmlui

// The front end's start-up steps and the overlay font.
#include "frontend/overlay/frontend_start.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/document/rml.h"
#include "frontend/file_output.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/overlays.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "platform/log_line.h"
#include "textures/image_io.h"

int32_t started_anti_aliasing = 0;
int32_t started_anisotropy = 0;

void frontend_init(int argc, char** argv) {
  keep_argv(argc, argv);
  started_anti_aliasing = settings.anti_aliasing;
  started_anisotropy = settings.anisotropy;
  load_menu_document();
  std::vector<uint8_t> icon;
  uint32_t width = 0, height = 0;
  if (load_png_rgba(resource_dir() + "/icon/window.png", icon, width, height))
    dol_vantor_set_window_icon(icon.data(), int32_t(width), int32_t(height));
}

void load_overlay_font_file(const std::string& path) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  const FrontendFile file = read_frontend_file(path, Rml::kFaceFileLimit, "a face");
  if (file.missing) {
    log_topic("frontend", "font missing: %s (FPS counter in ImGui's own)", path.c_str());
    return;
  }
  if (!file.ok || file.bytes.empty()) {
    log_topic("frontend", "font refused: %s: %s (FPS counter in ImGui's own)", path.c_str(),
              file.ok ? "the file is empty" : file.problem.c_str());
    return;
  }
  // The atlas owns the face's bytes from here and frees them with ImGui's
  // allocator. ImGui 1.92 bakes the glyphs at each size the overlays draw
  // at; 64 pixels is only the font's base size.
  void* data = IM_ALLOC(file.bytes.size());
  std::memcpy(data, file.bytes.data(), file.bytes.size());
  vantor::imgui::overlay_font =
      ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, int(file.bytes.size()), 64.0f);
}

void load_overlay_fonts() { load_overlay_font_file(resource_dir() + "/fonts/FiraSans-Bold.ttf"); }

// The front end's start-up steps and the overlay font.
#include "frontend/overlay/frontend_start.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <vector>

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
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    log_topic("frontend", "font missing: %s (FPS counter in ImGui's own)", path.c_str());
    return;
  }
  // ImGui 1.92 bakes the glyphs at each size the overlays draw at; 64 pixels
  // is only the font's base size.
  vantor::imgui::overlay_font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 64.0f);
}

void load_overlay_fonts() { load_overlay_font_file(resource_dir() + "/fonts/FiraSans-Bold.ttf"); }

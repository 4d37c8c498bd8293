// The front end's start-up: frontend_init, which program entry calls once
// after the renderer is up and the settings are applied, and the overlay
// font, which the renderer's start-up adds between making the ImGui context
// and starting its back ends, so that the font is there before the first
// frame. Every file lies in the resource folder. Main thread.
#pragma once

#include <cstdint>
#include <string>

// `anti_aliasing` and `anisotropy` as the process started with them; the
// Options page compares them with the current values.
extern int32_t started_anti_aliasing;
extern int32_t started_anisotropy;

// Keeps the arguments for a restart, records the started values, loads the
// menu document and sets the window icon (<resource folder>/icon/window.png;
// a missing icon leaves the system's own).
void frontend_init(int argc, char** argv);

// The 64-pixel overlay font from <resource folder>/fonts/FiraSans-Bold.ttf
// into ImGui's atlas; without the file the overlays keep ImGui's own font.
// Nothing without an ImGui context.
void load_overlay_fonts();
// The same from a given font file path (tests).
void load_overlay_font_file(const std::string& path);

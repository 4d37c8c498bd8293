// The menus' six faces for the tests that draw the menu document: the build
// root's DejaVu faces copied under the names the document asks for, since
// the menus' own are not in the repository; and a resource folder holding
// them with the menu document. Header only: the picture programs and the
// demo's runs both use it.
#pragma once

#include <filesystem>
#include <utility>

namespace menu_faces {

inline void copy_into(const std::filesystem::path& fonts) {
  namespace fs = std::filesystem;
  fs::create_directories(fonts);
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  const std::pair<const char*, const char*> kFaces[] = {
      {"DejaVuSans.ttf", "FiraSans-Regular.ttf"},
      {"DejaVuSans-Bold.ttf", "FiraSans-Bold.ttf"},
      {"DejaVuSerif.ttf", "IMFellEnglish-Regular.ttf"},
      {"DejaVuSerif.ttf", "IMFellEnglish-Italic.ttf"},
      {"DejaVuSerif-Bold.ttf", "IMFellEnglishSC-Regular.ttf"},
      {"DejaVuSans.ttf", "LaBelleAurore.ttf"},
  };
  for (const auto& [from, to] : kFaces)
    fs::copy_file(dejavu / from, fonts / to, fs::copy_options::overwrite_existing);
}

// <res>/fonts with the six faces, <res>/ui with the menu document and its
// style sheet from the resource folder `res_source`.
inline void copy_menu_document(const std::filesystem::path& res, const std::filesystem::path& res_source) {
  namespace fs = std::filesystem;
  copy_into(res / "fonts");
  fs::create_directories(res / "ui");
  for (const char* name : {"ui/menu.rml", "ui/menu.rcss"})
    fs::copy_file(res_source / name, res / name, fs::copy_options::overwrite_existing);
}

}  // namespace menu_faces

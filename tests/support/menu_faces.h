// The menus' six faces for the tests that draw the menu document: the build
// root's DejaVu faces copied under the names the document asks for, since
// the menus' own are not in the repository. Header only: the picture
// programs and the demo's runs both use it.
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

}  // namespace menu_faces

// The menu texture file as the portrait makers read it: its image table and
// headers, every image's CMPR data decoded at the sizes the makers use and
// at the size its header states (up to 256 x 256), and the whole maker run
// over a disc image holding the file, writing its pictures into a made
// folder of this process.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/launcher/portraits.h"
#include "tests/support/disc_image_builder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path path = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path made = base / ("kv-fuzz-" + std::to_string(::getpid()) + "-tpl");
    fs::create_directories(made / "res/ui");
    ::setenv("KV_RES_DIR", (made / "res").c_str(), 1);
    // The portraits go to the made folder: this process's own, never the
    // user's data folder.
    ::setenv("VANTOR_CACHE_DIR", (made / "cache").c_str(), 1);
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> tpl(data, data + size);
  const uint32_t count = std::min<uint32_t>(tpl_image_count(tpl), 64);
  for (uint32_t i = 0; i < count; ++i) {
    const TplImage image = tpl_image(tpl, i);
    const uint32_t width = std::min<uint32_t>(image.width, 256),
                   height = std::min<uint32_t>(image.height, 256);
    if (decode_tpl_cmpr(tpl, image.data_offset, width, height).size() != size_t(width) * height * 4)
      std::abort();
  }

  const fs::path disc = folder() / "disc.iso";
  test_support::DiscImageBuilder().add_file("UMnMenu.tpl", tpl).write(disc.string());
  std::error_code error;
  fs::remove_all(portraits_folder(), error);
  portrait_state() = PortraitState{};
  chosen_disc_path() = disc.string();
  const bool made = make_disc_portraits();
  if (made != all_portraits_exist()) std::abort();
  return 0;
}

// A memory-card container as the slot opens it: card_container_load from the
// file. A container it takes is saved back and must load again to the same
// bytes; one it refuses must be left on disc exactly as it was.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/files.h"
#include "sdk/card/card_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_file("card.dolcard", data, size);
  const CardConfig config{path.c_str(), 4, 0, {'G', 'K', 'V', 'P'}, {'0', '1'}, 0x1234};
  MemoryCard* card = card_container_load(config);
  std::vector<uint8_t> on_disc;
  if (file_read_bounded(path.c_str(), CARD_CONTAINER_MAX_SIZE, on_disc).status != FileReadStatus::ok)
    std::abort();
  if (card == nullptr) {
    if (on_disc.size() != size || (size != 0 && std::memcmp(on_disc.data(), data, size) != 0)) std::abort();
    return 0;
  }
  if (!card_container_save(card)) std::abort();
  MemoryCard* again = card_container_load(config);
  if (again == nullptr || card_container_image(again) != card_container_image(card)) std::abort();
  card_container_free(again);
  card_container_free(card);
  return 0;
}

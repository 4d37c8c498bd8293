// Builds GameCube disc images for tests: a header with the magic, game ID and
// DOL/FST offsets, an FST made from file paths, and the files' data. The raw
// FST and header stay reachable so tests can break them on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class DiscImageBuilder {
 public:
  explicit DiscImageBuilder(std::string game_id = "GKVP01");

  // Adds a file at a slash-separated path ("Audio/Voice.dsp"); directories
  // are made as needed, in the order they are first named.
  DiscImageBuilder& add_file(const std::string& path, std::vector<uint8_t> data);
  // Places a DOL image in the disc and points the header at it.
  DiscImageBuilder& set_dol(std::vector<uint8_t> dol);

  // The image's bytes; the FST starts at fst_offset() and has fst_size() bytes.
  std::vector<uint8_t> build() const;
  uint32_t fst_offset() const { return 0x2000; }
  uint32_t fst_size() const;
  // Disc offset of a file added earlier (in build()'s layout).
  uint32_t file_offset(const std::string& path) const;

  // Writes build() (or the given bytes) to a file and returns its path.
  std::string write(const std::string& path) const;
  static std::string write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

 private:
  struct Node {
    std::string name;
    bool directory = false;
    std::vector<uint8_t> data;
    std::vector<Node> children;
  };
  void flatten(const Node& node, uint32_t parent, std::vector<uint8_t>& fst, std::vector<uint8_t>& strings,
               std::vector<const Node*>& files, std::vector<uint32_t>& file_entries) const;
  std::string game_id_;
  Node root_;
  std::vector<uint8_t> dol_;
};

// Disc audio stream blocks (32 bytes each): byte 0 the left header, byte 1
// the right header (high nibble filter, low nibble shift), bytes 4-31 the
// samples (low nibble left, high nibble right). Added as files with add_file.
std::vector<uint8_t> dtk_block(uint8_t left_header, uint8_t right_header, uint8_t sample_byte);
// `count` such blocks in a row.
std::vector<uint8_t> dtk_blocks(uint32_t count, uint8_t left_header, uint8_t right_header,
                                uint8_t sample_byte);

void put_be32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t get_be32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace test_support

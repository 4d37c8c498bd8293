// Disc images for tests; see disc_image_builder.h.
#include "tests/support/disc_image_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {
// The DOL and the files' data begin here. With the FST at 0x2000, its entries and names share the
// 0xE000 bytes between.
constexpr uint32_t kDataStart = 0x10000;
constexpr uint32_t kAlign = 0x20;
// Rounds up to the next multiple of 32, so 0x10001 becomes 0x10020 and 0x10020 stays as it is. The
// mask works only while kAlign is a power of two.
uint32_t align_up(uint32_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

// A write past the end grows the vector with zeros rather than failing, so a wrong offset shows up
// as a longer buffer.
void put_be32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  bytes[offset] = uint8_t(value >> 24);
  bytes[offset + 1] = uint8_t(value >> 16);
  bytes[offset + 2] = uint8_t(value >> 8);
  bytes[offset + 3] = uint8_t(value);
}

// Unlike put_be32 this never grows the buffer: at() throws std::out_of_range when any of the four
// bytes is missing.
uint32_t get_be32(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes.at(offset)) << 24 | uint32_t(bytes.at(offset + 1)) << 16 |
         uint32_t(bytes.at(offset + 2)) << 8 | bytes.at(offset + 3);
}

DiscImageBuilder::DiscImageBuilder(std::string game_id) : game_id_(std::move(game_id)) {
  root_.directory = true;
}

DiscImageBuilder& DiscImageBuilder::add_file(const std::string& path, std::vector<uint8_t> data) {
  Node* dir = &root_;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The last part is the file. It is added without a search, so the same path given twice makes
    // two entries, and file_offset finds the first.
    if (slash == std::string::npos) {
      dir->children.push_back(Node{part, false, std::move(data), {}});
      return *this;
    }
    auto it = std::find_if(dir->children.begin(), dir->children.end(),
                           [&](const Node& n) { return n.directory && n.name == part; });
    if (it == dir->children.end()) {
      dir->children.push_back(Node{part, true, {}, {}});
      // push_back may move the children, so the iterator is taken afresh. `dir` itself stays valid
      // because only vectors below the node it points at grow from here on.
      it = dir->children.end() - 1;
    }
    dir = &*it;
    start = slash + 1;
  }
}

DiscImageBuilder& DiscImageBuilder::set_dol(std::vector<uint8_t> dol) {
  dol_ = std::move(dol);
  return *this;
}

// Writes the subtree depth first, 12 bytes per entry, with names going to `strings`. `files` and
// `file_entries` grow in step, so build() can later fill in each file's offset word, which is left
// at zero here.
void DiscImageBuilder::flatten(const Node& node, uint32_t parent, std::vector<uint8_t>& fst,
                               std::vector<uint8_t>& strings, std::vector<const Node*>& files,
                               std::vector<uint32_t>& file_entries) const {
  for (const Node& child : node.children) {
    // The table ends each name at its first NUL: a name holding one would be
    // cut short there and could be taken for another entry's.
    if (child.name.find('\0') != std::string::npos)
      throw std::invalid_argument("a disc name cannot hold a NUL byte");
    // The caller has already reserved the root's 12 bytes, so the first child gets index 1.
    const uint32_t index = uint32_t(fst.size() / 12);
    const uint32_t name_offset = uint32_t(strings.size());
    strings.insert(strings.end(), child.name.begin(), child.name.end());
    strings.push_back(0);
    fst.resize(fst.size() + 12);
    put_be32(fst, index * 12, (child.directory ? 0x01000000u : 0u) | name_offset);
    if (child.directory) {
      put_be32(fst, index * 12 + 4, parent);
      flatten(child, index, fst, strings, files, file_entries);
      // Written only after the recursion, when the table's length gives the index just past the
      // subtree. For "Audio/Voice.dsp" alone, Audio is entry 1, the file is entry 2 and this word
      // becomes 3.
      put_be32(fst, index * 12 + 8, uint32_t(fst.size() / 12));
    } else {
      files.push_back(&child);
      file_entries.push_back(index);
      put_be32(fst, index * 12 + 8, uint32_t(child.data.size()));
    }
  }
}

// Flattens the tree again just to measure it; the root entry stays zero because only the lengths
// count.
uint32_t DiscImageBuilder::fst_size() const {
  std::vector<uint8_t> fst(12), strings;
  std::vector<const Node*> files;
  std::vector<uint32_t> entries;
  flatten(root_, 0, fst, strings, files, entries);
  return uint32_t(fst.size() + strings.size());
}

std::vector<uint8_t> DiscImageBuilder::build() const {
  std::vector<uint8_t> fst(12), strings;
  std::vector<const Node*> files;
  std::vector<uint32_t> entries;
  put_be32(fst, 0, 0x01000000u);
  put_be32(fst, 4, 0);
  flatten(root_, 0, fst, strings, files, entries);
  // The root's last word is the total entry count. It also locates the names, which start at count
  // * 12 bytes into the FST.
  put_be32(fst, 8, uint32_t(fst.size() / 12));

  uint32_t cursor = kDataStart;
  uint32_t dol_offset = 0;
  // The DOL comes before all files, so a 0x101-byte one puts the first file at 0x10120. Without a
  // DOL the header's offset stays 0.
  if (!dol_.empty()) {
    dol_offset = cursor;
    cursor = align_up(cursor + uint32_t(dol_.size()));
  }
  std::vector<uint32_t> offsets;
  for (const Node* f : files) {
    offsets.push_back(cursor);
    // An empty file does not move the cursor, so it shares its offset with whatever follows.
    cursor = align_up(cursor + uint32_t(f->data.size()));
  }
  for (size_t i = 0; i < files.size(); ++i) put_be32(fst, entries[i] * 12 + 4, offsets[i]);

  // The FST must end before the data starts: checked before anything is
  // copied, so a table of many or long names never writes past the image.
  if (fst_offset() + fst.size() + strings.size() > kDataStart)
    throw std::length_error("FST too large for tests");
  // An image with no DOL and no file data still spans the full 0x10000 bytes, which the header and
  // FST copies below rely on.
  std::vector<uint8_t> image(std::max<uint32_t>(cursor, kDataStart), 0);
  // At most six characters of the ID are used; a shorter one leaves zeros behind it.
  std::copy(game_id_.begin(), game_id_.begin() + std::min<size_t>(6, game_id_.size()), image.begin());
  put_be32(image, 0x1C, 0xC2339F3D);
  put_be32(image, 0x420, dol_offset);
  put_be32(image, 0x424, fst_offset());
  put_be32(image, 0x428, uint32_t(fst.size() + strings.size()));
  std::copy(fst.begin(), fst.end(), image.begin() + fst_offset());
  std::copy(strings.begin(), strings.end(), image.begin() + fst_offset() + fst.size());
  // An empty DOL copies nothing, so offset 0 leaves the header intact.
  std::copy(dol_.begin(), dol_.end(), image.begin() + dol_offset);
  for (size_t i = 0; i < files.size(); ++i) {
    std::copy(files[i]->data.begin(), files[i]->data.end(), image.begin() + offsets[i]);
  }
  return image;
}

// Builds the whole image on each call. The answer holds only until the builder changes, since a
// DOL or file added later can shift the data.
uint32_t DiscImageBuilder::file_offset(const std::string& path) const {
  const std::vector<uint8_t> image = build();
  // Walk the built FST the plain way: match the full path built from names.
  const uint32_t count = get_be32(image, fst_offset() + 8);
  const size_t strings = fst_offset() + size_t(count) * 12;
  // A stack of open directories, each with the index where it ends and its full path. The root
  // ends at `count`, which `i` never reaches, so the stack never runs empty.
  std::vector<std::pair<uint32_t, std::string>> dirs{{count, ""}};
  for (uint32_t i = 1; i < count; ++i) {
    while (i >= dirs.back().first) dirs.pop_back();
    const uint32_t w0 = get_be32(image, fst_offset() + i * 12);
    const std::string name(reinterpret_cast<const char*>(image.data() + strings + (w0 & 0xFFFFFF)));
    const std::string full = dirs.back().second.empty() ? name : dirs.back().second + "/" + name;
    // The top byte marks a directory, whose last word is its end index. A directory's own path is
    // never matched, so asking for one ends in the throw below.
    if (w0 >> 24) {
      dirs.push_back({get_be32(image, fst_offset() + i * 12 + 8), full});
    } else if (full == path) {
      return get_be32(image, fst_offset() + i * 12 + 4);
    }
  }
  throw std::out_of_range("no such file in the disc image: " + path);
}

std::string DiscImageBuilder::write(const std::string& path) const { return write_bytes(path, build()); }

std::string DiscImageBuilder::write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open is caught here too, because writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::vector<uint8_t> dtk_block(uint8_t left_header, uint8_t right_header, uint8_t sample_byte) {
  std::vector<uint8_t> block(32, sample_byte);
  block[0] = left_header;
  block[1] = right_header;
  // The fill above also covered bytes 2 and 3; they are cleared so that the sample value starts at
  // byte 4.
  block[2] = block[3] = 0;
  return block;
}

std::vector<uint8_t> dtk_blocks(uint32_t count, uint8_t left_header, uint8_t right_header,
                                uint8_t sample_byte) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> one = dtk_block(left_header, right_header, sample_byte);
  for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

}  // namespace test_support

// The translator's view of one guest executable: the layout it is cut into,
// the code words of its text sections, and the whole-program analysis (call
// targets, guest functions, known return points, block starts).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace translator {

// The guest code ranges. The defaults are those of the game; the run loop and
// the generated support header are built for them.
struct Layout {
  uint32_t low_begin = 0x80003100;
  uint32_t low_end = 0x80005600;
  uint32_t region_base = 0x800068E0;
  uint32_t region_size = 0x4000;
  uint32_t region_end = 0x80237FC0;
  uint32_t entry = 0x80005308;

  uint32_t region_count() const { return (region_end - region_base + region_size - 1) / region_size; }
  // Checks the parameters; returns an empty string or a message.
  std::string check() const;
};

// One region function's range: the low region or region k.
struct Span {
  uint32_t base = 0;
  uint32_t size = 0;  // bytes
  bool low = false;
  int index = 0;  // region number; -1 for the low region
  uint32_t words() const { return size / 4; }
  bool contains(uint32_t a) const { return a - base < size; }
};

struct Program {
  Layout layout;
  uint32_t dol_entry = 0;
  uint64_t text_fingerprint = 0;  // dol_text_fingerprint of the translated DOL
  std::vector<Span> spans;        // the low region, then regions 0..n-1

  // Code words: the text-section words that lie in a span. Other words of a
  // span read as 0 (no code).
  bool has_text(uint32_t a) const;
  uint32_t word(uint32_t a) const;

  // Analysis results.
  std::vector<uint32_t> function_starts;  // sorted
  bool is_block_start(uint32_t a) const;
  bool span_has_code(const Span& s) const;
  // The entry of the guest function that holds address a, 0 when a lies
  // before the first.
  uint32_t function_of(uint32_t a) const;
  // Known return points of the guest function that holds the return at
  // address a, restricted to those in the same span. Sorted.
  const std::vector<uint32_t>& known_returns(const Span& s, uint32_t a) const;
  // The span that holds a, or nullptr.
  const Span* span_of(uint32_t a) const;
  // Leaf functions: call targets compiled once more as host functions of
  // their own. leaf_end is the address of the final blr.
  bool is_leaf(uint32_t entry) const { return leaves_.contains(entry); }
  uint32_t leaf_end(uint32_t entry) const { return leaves_.at(entry); }
  const std::map<uint32_t, uint32_t>& leaves() const { return leaves_; }

  // Filled by load_dol and analyse.
  uint32_t first = 0;  // low_begin
  std::vector<uint32_t> words_;
  std::vector<uint8_t> text_;
  std::vector<uint8_t> block_start_;
  // Words of the data sections that hold a word-aligned address of the code
  // ranges (switch tables, function-pointer tables), sorted, no repeats.
  std::vector<uint32_t> code_pointers_;
  // The data sections' words, by section start address.
  std::map<uint32_t, std::vector<uint32_t>> data_;
  // The data word at a, when a data section holds it.
  bool data_word(uint32_t a, uint32_t& value) const;
  std::map<std::pair<int, uint32_t>, std::vector<uint32_t>> returns_;  // (span, function) -> ret points
  std::map<uint32_t, uint32_t> leaves_;                                // entry -> final blr
};

// In line: the emitter asks these of every word on every pass.
inline bool Program::has_text(uint32_t a) const {
  const uint64_t i = (static_cast<uint64_t>(a) - first) / 4;
  return a >= first && i < text_.size() && text_[i];
}

inline uint32_t Program::word(uint32_t a) const { return has_text(a) ? words_[(a - first) / 4] : 0; }

inline bool Program::is_block_start(uint32_t a) const {
  const uint64_t i = (static_cast<uint64_t>(a) - first) / 4;
  return a >= first && i < block_start_.size() && block_start_[i];
}

// Whether the function at `entry` qualifies as a leaf function; sets `end`
// to its final blr when it does.
bool leaf_span(const Program& program, uint32_t entry, uint32_t& end);

// Reads and checks a DOL image, places its text-section words and collects
// the data-section words that point into the code ranges.
bool load_dol(const std::vector<uint8_t>& dol, const Layout& layout, Program& out, std::string& error);

// Whole-program analysis over the loaded words.
void analyse(Program& program);

}  // namespace translator

// DOL reading and the whole-program analysis of the translator.
#include "tools/translator/program.h"

#include <algorithm>
#include <format>
#include <set>

#include "machine/boot/dol_fingerprint.h"
#include "tools/translator/ppc_instructions.h"

namespace translator {
namespace {

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// An instruction that leaves to the run loop, which goes on at the next word
// once the system call or the untranslated word is served: sc and words
// that are not translated. Words of primary opcode 0 have no code: what
// comes before them falls through them.
bool resumes_after(uint32_t w) {
  if (f_opcd(w) == 0) return false;
  if (goes_unhandled(w)) return true;
  const InstrDef* d = decode(w);
  return d == nullptr || d->kind == Kind::Unhandled || d->kind == Kind::Sc;
}

// An unconditional b, blr or bctr without link: nothing falls into the next
// word.
bool always_jumps(uint32_t w) {
  const BranchInfo b = branch_info(w, 0);
  return b.is_branch && !b.link && !b.conditional;
}

// The address that the lis at `a` and an addi or ori on its register within
// the next few words of the span build, or 0.
uint32_t built_address(const Program& p, const Span& s, uint32_t a) {
  const uint32_t lis = p.word(a);
  const uint32_t reg = f_rd(lis);
  const uint32_t high = f_uimm(lis) << 16;
  for (uint32_t n = a + 4; n - a <= 32 && s.contains(n) && p.has_text(n); n += 4) {
    const uint32_t w = p.word(n);
    if (f_opcd(w) == 14 && reg != 0 && f_ra(w) == reg) return high + f_simm(w);  // addi
    if (f_opcd(w) == 24 && f_rd(w) == reg) return high | f_uimm(w);              // ori
    if (branch_info(w, n).is_branch || (f_opcd(w) == 15 && f_rd(w) == reg)) break;
  }
  return 0;
}

}  // namespace

std::string Layout::check() const {
  if ((low_begin | low_end | region_base | region_size | region_end) & 3)
    return "layout values must be word-aligned";
  if (low_end <= low_begin) return "the low region is empty";
  if (region_size == 0 || region_end <= region_base) return "the region range is empty";
  if (low_end > region_base) return "the low region must lie below the regions";
  // Every translated word needs an entry-map byte: 0x80000000 up to 0x81800000.
  if (low_begin < 0x80000000u || region_end > 0x81800000u)
    return "code ranges must lie in 0x80000000-0x81800000";
  return {};
}

bool Program::data_word(uint32_t a, uint32_t& value) const {
  auto it = data_.upper_bound(a);
  if (it == data_.begin()) return false;
  --it;
  const uint64_t i = (static_cast<uint64_t>(a) - it->first) / 4;
  if (((a - it->first) & 3) != 0 || i >= it->second.size()) return false;
  value = it->second[i];
  return true;
}

bool Program::span_has_code(const Span& s) const {
  for (uint32_t a = s.base; a - s.base < s.size; a += 4) {
    if (has_text(a)) return true;
  }
  return false;
}

// The low region, then the regions one after another at region_size from
// region_base (as load_dol lays them out), so the region is found by division.
const Span* Program::span_of(uint32_t a) const {
  if (spans.empty()) return nullptr;
  if (spans[0].contains(a)) return &spans[0];
  if (a < layout.region_base) return nullptr;
  const size_t k = 1 + (a - layout.region_base) / layout.region_size;
  return k < spans.size() && spans[k].contains(a) ? &spans[k] : nullptr;
}

uint32_t Program::function_of(uint32_t a) const {
  auto it = std::upper_bound(function_starts.begin(), function_starts.end(), a);
  return it == function_starts.begin() ? 0 : *(it - 1);
}

const std::vector<uint32_t>& Program::known_returns(const Span& s, uint32_t a) const {
  static const std::vector<uint32_t> none;
  auto found = returns_.find({s.index, function_of(a)});
  return found == returns_.end() ? none : found->second;
}

bool load_dol(const std::vector<uint8_t>& dol, const Layout& layout, Program& out, std::string& error) {
  if (std::string msg = layout.check(); !msg.empty()) {
    error = msg;
    return false;
  }
  if (dol.size() < 0x100) {
    error = "the DOL is shorter than its 256-byte header";
    return false;
  }
  out = Program{};
  out.layout = layout;
  out.dol_entry = be32(&dol[0xE0]);
  out.text_fingerprint = dol_text_fingerprint(dol.data(), dol.size());
  out.first = layout.low_begin;
  const uint32_t span_words = (layout.region_end - layout.low_begin) / 4;
  out.words_.assign(span_words, 0);
  out.text_.assign(span_words, 0);
  out.block_start_.assign(span_words, 0);

  out.spans.push_back({layout.low_begin, layout.low_end - layout.low_begin, true, -1});
  for (uint32_t k = 0; k < layout.region_count(); ++k) {
    const uint32_t base = layout.region_base + k * layout.region_size;
    out.spans.push_back(
        {base, std::min(layout.region_size, layout.region_end - base), false, static_cast<int>(k)});
  }

  // The header's slot n (text sections 0-6, then data sections 0-10): its
  // file offset, load address and size, checked against the file and the
  // address space. False with `error` set for a bad section.
  uint64_t offset = 0, address = 0, size = 0;
  auto section = [&](int n) {
    const bool text = n < 7;
    offset = be32(&dol[0x00 + 4 * n]);
    address = be32(&dol[0x48 + 4 * n]);
    size = be32(&dol[0x90 + 4 * n]);
    if (size == 0) return true;
    const std::string name = std::format("{} section {}", text ? "text" : "data", text ? n : n - 7);
    if (offset > dol.size() || size > dol.size() - offset) {
      error = name + " lies outside the file";
      return false;
    }
    if ((text && (address & 3)) || address + size > 0x100000000ull) {
      error = name + " has a bad address";
      return false;
    }
    return true;
  };
  for (int t = 0; t < 7; ++t) {
    if (!section(t)) return false;
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
      const uint64_t a = address + i;
      if (a < layout.low_begin || a >= layout.region_end) continue;
      const uint32_t a32 = static_cast<uint32_t>(a);
      if (!out.span_of(a32)) continue;
      const uint64_t idx = (a - layout.low_begin) / 4;
      out.words_[idx] = be32(&dol[offset + i]);
      out.text_[idx] = 1;
    }
  }
  for (int d = 0; d < 11; ++d) {
    if (!section(7 + d)) return false;
    if (size == 0) continue;
    // Tables of code addresses are word-aligned in the section as well.
    std::vector<uint32_t>& words = out.data_[static_cast<uint32_t>(address)];
    words.clear();
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
      const uint32_t v = be32(&dol[offset + i]);
      words.push_back(v);
      if ((v & 3) == 0 && v >= layout.low_begin && v < layout.region_end) out.code_pointers_.push_back(v);
    }
  }
  std::sort(out.code_pointers_.begin(), out.code_pointers_.end());
  out.code_pointers_.erase(std::unique(out.code_pointers_.begin(), out.code_pointers_.end()),
                           out.code_pointers_.end());
  return true;
}

bool leaf_span(const Program& p, uint32_t entry, uint32_t& end) {
  std::vector<uint32_t> targets;
  for (uint32_t a = entry;; a += 4) {
    // The span must be translated code all the way to its blr.
    if ((a & 3) != 0 || !p.span_of(a) || !p.has_text(a)) return false;
    const uint32_t w = p.word(a);
    if (goes_unhandled(w)) return false;
    const InstrDef* d = decode(w);
    switch (d->kind) {
      case Kind::Sc:
      case Kind::Rfi:
      case Kind::Trap:
      case Kind::BranchCtr:
        return false;
      case Kind::Mtspr:
        if (f_spr(w) == 8) return false;  // mtlr: the caller's return address must survive
        break;
      case Kind::Branch:
      case Kind::BranchCond:
        if (f_lk(w)) return false;
        targets.push_back(branch_info(w, a).target);
        break;
      case Kind::BranchLr:
        if (f_lk(w)) return false;
        if ((f_bo(w) & 0x14) == 0x14) {
          end = a;
          for (uint32_t t : targets) {
            if (t < entry || t > end) return false;
          }
          return true;
        }
        break;
      default:
        break;
    }
  }
}

void analyse(Program& p) {
  std::set<uint32_t> functions;
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (call address, target)
  auto mark = [&p](uint32_t a) {
    if (a >= p.first && (a - p.first) / 4 < p.block_start_.size() && (a & 3) == 0)
      p.block_start_[(a - p.first) / 4] = 1;
  };
  const uint32_t entry = p.layout.entry;
  functions.insert(entry);
  mark(entry);
  for (const Span& s : p.spans) {
    for (uint32_t a = s.base; a - s.base < s.size; a += 4) {
      if (!p.has_text(a)) continue;
      const uint32_t w = p.word(a);
      const BranchInfo b = branch_info(w, a);
      if (!b.is_branch) continue;
      if (b.has_target) {
        mark(b.target);
        if (b.link) {
          functions.insert(b.target);
          calls.emplace_back(a, b.target);
        }
      }
      if (b.link) mark(a + 4);
      if (b.conditional) mark(a + 4);
    }
  }
  p.function_starts.assign(functions.begin(), functions.end());
  // Words that computed jumps and calls are likely to reach start blocks as
  // well, so that they enter the straight-line code rather than the entry
  // copy: what tables in the data sections point at, and what a lis with an
  // addi or ori builds.
  auto mark_code = [&p, &mark](uint32_t a) {
    if (p.has_text(a) && f_opcd(p.word(a)) != 0 && p.span_of(a)) mark(a);
  };
  for (uint32_t a : p.code_pointers_) mark_code(a);
  for (const Span& s : p.spans) {
    // Code that runs off a region's end leaves it with `pc` at the next
    // region's first word, so that word too is only ever dispatched to.
    mark_code(s.base);
    for (uint32_t a = s.base; a - s.base < s.size; a += 4) {
      if (!p.has_text(a)) continue;
      const uint32_t w = p.word(a);
      if (f_opcd(w) == 15 && f_ra(w) == 0) {
        const uint32_t built = built_address(p, s, a);
        mark_code(built);
        // A table of offsets from its own address to code: a switch table
        // (load, add the table address, mtctr, bctr). Read while the
        // entries land on code; a case starts where nothing falls in, after
        // a jump (the tables that follow in the data pass the first test
        // but seldom this one).
        uint32_t offset = 0;
        for (uint32_t i = 0; i < 1024 && p.data_word(built + 4 * i, offset); ++i) {
          const uint32_t t = built + offset;
          if ((t & 3) != 0 || !p.span_of(t) || !p.has_text(t) || f_opcd(p.word(t)) == 0) break;
          if (always_jumps(p.word(t - 4))) mark(t);
        }
      }
      // The run loop resumes after an sc or a word that is not translated,
      // at the next word, which nothing falls into: a block start there
      // costs nothing at run time. (After every b, blr and bctr it would
      // double the labels the dispatch reaches, and with them the compile
      // time.) Padding words are passed over.
      if (!resumes_after(w)) continue;
      uint32_t next = a + 4;
      while (s.contains(next) && p.has_text(next) && f_opcd(p.word(next)) == 0) next += 4;
      if (s.contains(next)) mark_code(next);
    }
  }
  // Known return points: per span, the return points of the calls in it,
  // filed under the function they call.
  for (const auto& [site, target] : calls) {
    const Span* s = p.span_of(site);
    const uint32_t ret = site + 4;
    if (!s || !s->contains(ret)) continue;
    p.returns_[{s->index, target}].push_back(ret);
  }
  std::set<uint32_t> call_targets;
  for (const auto& [site, target] : calls) call_targets.insert(target);
  for (uint32_t target : call_targets) {
    uint32_t end = 0;
    if (leaf_span(p, target, end)) p.leaves_[target] = end;
  }
  for (auto& [key, rets] : p.returns_) {
    std::sort(rets.begin(), rets.end());
    rets.erase(std::unique(rets.begin(), rets.end()), rets.end());
  }
}

}  // namespace translator

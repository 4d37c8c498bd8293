// The emitter: walks the instruction table rows and writes each instruction
// as region code or as leaf-function code. Control transfers take the shapes
// the region conventions fix (direct jump, budgeted jump, region branch, leaf,
// in-region and region calls, return through its function's known-return
// switch, computed jump and call; in a leaf function forward jumps, budgeted
// loop edges and returns); every way out of a region or leaf function is a
// plain return with `pc` set.
#include "tools/translator/emitter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <format>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "tools/translator/ppc_instructions.h"

namespace translator {
namespace {

// Appends `prefix` and `v` as eight upper-case hex digits: the form of every
// address and word in the output, written without a format string as the
// translator writes millions of them.
void append_hex8(std::string& out, std::string_view prefix, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  for (int k = 7; k >= 0; --k, v >>= 4) digits[k] = kDigits[v & 0xF];
  out += prefix;
  out.append(digits, sizeof digits);
}
std::string hex8(std::string_view prefix, uint32_t v) {
  std::string out;
  append_hex8(out, prefix, v);
  return out;
}
std::string hex(uint32_t v) { return hex8("0x", v) + 'u'; }
std::string label(uint32_t a) { return hex8("L_", a); }
std::string after_store_label(uint32_t a) { return hex8("B_", a); }
std::string gpr(uint32_t r) { return "c.gpr[" + std::to_string(r) + "]"; }

std::string function_name(const Span& s) {
  return s.low ? "low_region" : std::format("region_{:08X}", s.base);
}
std::string leaf_name(uint32_t entry) { return std::format("leaf_{:08X}", entry); }
std::string entry_function_name(const Span& s, size_t part) {
  return std::format("{}_entry_{}", function_name(s), part);
}
inline constexpr uint32_t kEntryPartWords = 256;
// The index of the entry-copy part (bounds from entry_parts) holding `a`.
size_t part_of(const std::vector<uint32_t>& parts, uint32_t a) {
  return static_cast<size_t>(std::upper_bound(parts.begin(), parts.end(), a) - parts.begin() - 1);
}
// The local a loop's copy keeps the word at `offset` from guest register
// `reg` in, and its field: the word in direct memory, as held_word reads
// and writes it.
std::string kept_word_local(uint32_t reg, int64_t offset) {
  return std::format("kw_{}_{}{}", reg, offset < 0 ? "m" : "", offset < 0 ? -offset : offset);
}
std::string kept_word_field(uint32_t reg, int64_t offset) {
  return std::format("held_word({}, {})", gpr(reg), offset);
}
std::string fpr0(uint32_t r) { return "c.ps0[" + std::to_string(r) + "]"; }
std::string fpr1(uint32_t r) { return "c.ps1[" + std::to_string(r) + "]"; }
// X of an expression that is the whole of `wrap`X`)`, the rounding of X to
// single (`double(` of a float, `single(` of a double), or empty.
std::string rounded_single(std::string_view expr, std::string_view wrap) {
  if (!expr.starts_with(wrap) || !expr.ends_with(')')) return "";
  int depth = 1;
  for (size_t i = wrap.size(); i + 1 < expr.size(); ++i) {
    depth += expr[i] == '(' ? 1 : expr[i] == ')' ? -1 : 0;
    if (depth == 0) return "";
  }
  return std::string(expr.substr(wrap.size(), expr.size() - wrap.size() - 1));
}

class RegionWriter {
 public:
  RegionWriter(const Program& p, const Span& s, std::string& out, bool forms = false)
      : p_(p), s_(s), out_(out), forms_(forms) {}

  void write_function();
  // The entry copy of the region, for its unit of entry functions.
  void write_entry_function();
  std::vector<uint32_t> entry_parts() const;
  // The table of label addresses `name` for the `words` words from `begin`.
  template <typename LabelOf>
  void write_label_table(std::string_view name, uint32_t begin, uint32_t words, LabelOf label_of);
  // The leaf function at `entry` (its span from Program::leaves).
  void write_leaf(uint32_t entry, uint32_t end);
  void write_instruction(uint32_t a);
  // write_instruction with guest state held in locals where the copy allows.
  void write_cached(uint32_t a);

 private:
  void line(std::string_view text) {
    *sink_ += "  ";
    *sink_ += text;
    *sink_ += '\n';
  }
  // Guest state held in host locals (see write_cached).
  struct Piece {
    std::string text;
    bool raw = false;  // written on the fields, locals written back first
  };
  Piece generate(uint32_t a);
  void write_block(uint32_t start, uint32_t end);
  void compares_on_base(std::vector<std::pair<uint32_t, Piece>>& pieces) const;
  // The registers a loop's copy without access tests takes as the base of
  // an access it makes direct (an int64_t sum of its field) and writes only
  // by an addi of itself, in the pass before the branch back.
  std::vector<uint32_t> stepped_bases(const std::vector<std::pair<uint32_t, Piece>>& copy) const;
  uint32_t loop_head_ = 0;  // the block start a loop edge may jump past the reads of
  bool caching_ = false;    // the main copy and leaf functions hold guest state in locals
  bool cr0_held_ = false;   // and CR0 in cr0_l (hold_cr0)
  // The entry copy, which runs rarely: the instructions' plainest forms (the
  // out-of-line accessors, the helpers' calls), which compile fastest. Built
  // without optimisation, every named local and scope costs, so an access, a
  // rotate and scalar float arithmetic are one statement each, a return or
  // a computed call one helper call.
  bool plain_ = false;
  // Loads test against the load ends, which the loop reads once.
  bool bounded_loads_ = false;
  // In a loop that writes no GQR and not HID2, the quantized accesses' tests
  // of the switches, which the loop reads once (loop_psq_load_open).
  bool psq_open_held_ = false;
  // A counted loop's copy whose accesses were all found direct before it
  // began (loop_hoist): they run without their tests.
  bool hoisted_ = false;
  // The label a loop's edge back goes to: W_ for the loop as it is, F_ for
  // its copy without access tests.
  char loop_label_ = 'W';
  uint32_t leaf_end_ = 0;  // the final blr of the leaf function being written
  // The test before a counted loop that the accesses of the words in
  // `covered` lie in direct memory over all its passes, on the fields; empty
  // when the loop has none. `rebased` gives the covered accesses whose
  // address is a register plus a small constant, the register as the pass
  // found it or as it stands at the access: that register and constant.
  using Rebased = std::map<uint32_t, std::pair<uint32_t, int64_t>>;
  // `steady` gives the covered pair loads whose address stays put over the
  // passes, as `rebased` does; `apart` the test, on the fields, that no
  // store of the loop takes their bytes (empty for none to test). A loop
  // with an access that the test does not cover has none.
  // `kept` gives the covered word stores at a place that stays put over the
  // passes, and the covered word loads of such a place, each with the
  // place's register and offset (KeptWords): the test then also asks that
  // the loop's other accesses lie apart from those words.
  using KeptWords = std::map<uint32_t, std::pair<uint32_t, int64_t>>;
  std::string loop_hoist(uint32_t start, uint32_t end, std::set<uint32_t>& covered, Rebased& rebased,
                         Rebased& steady, std::string& apart, KeptWords& kept) const;
  // The hoisted copy's accesses addressed from a register as it stands
  // there (loop_hoist's `rebased`): the host then folds the constant into
  // the access where the guest register moved by it, or a copy of it, would
  // take an instruction and a register.
  Rebased rebased_;
  // In the copy of such a loop that runs once its stores are found apart
  // from them: the pair loads of loop_hoist's `steady`, each read once
  // before the loop into a local of its own (steady_local).
  Rebased steady_;
  // In the copies without access tests of such a loop: the word stores of
  // loop_hoist's `kept`, each into a local of its place (kept_word_local),
  // written back to its place on every way out of the copy (its field,
  // held_word), and the loads of such a place, from that local. The host
  // compiler, which must take a store into guest RAM for one that any later
  // load may read, would otherwise store the word on every pass.
  KeptWords kept_;
  // While such an access is written: its local (for a double, the high
  // word's; the low word's is the next place's).
  std::string kept_local_, kept_low_local_;
  // While a single-block loop's copies are written: the paired-single
  // registers it writes.
  bool in_loop_ = false;
  std::set<uint32_t> loop_fprs_;
  // While such a loop's copies without access tests are written: the
  // registers the loop never writes that their single-precision arithmetic
  // takes as singles, which the test before them finds exact (exact_single).
  bool fast_copy_ = false;
  std::set<uint32_t> taken_singles_;
  // And whether the loop leaves the FPSCR to its arithmetic, which never
  // writes VE: its fctiwz are then never refused where VE is clear before
  // the copy (which the test then asks, once one is written so).
  bool fpscr_kept_ = false;
  bool unrefused_ = false;
  // And whether such a copy holds the FPSCR in a local (held_fpscr): where
  // nothing else in it reaches the register, which its fctiwz then update
  // in a host register instead of through memory on every pass.
  bool fpscr_held_ = false;
  // The same for the loop being written, and the test before the copy that
  // takes them (empty when that copy is the only one without tests).
  Rebased held_loads_;
  std::string held_apart_;
  // What loop_hoist found of the loop it tested last: the bytes each base
  // register's loads or stores take over a pass (from its value at the
  // pass's start), the register's stride a pass and the passes, and whether
  // the test covers every access of the loop.
  struct HoistSpan {
    int reg;
    bool store;
    int64_t lo, hi, stride;
  };
  mutable std::vector<HoistSpan> hoist_spans_;
  mutable std::string hoist_passes_;
  mutable bool hoist_all_ = false;
  // A hoisted copy of a loop with the accesses of each two runs of
  // paired-single instructions that do the same to adjacent pairs (twins)
  // joined, on QuadF; false when the copy has none. `apart` is the test, on
  // the fields, that no store of the loop reaches the bytes of a load that
  // the join moves past it (empty when none needs it).
  bool join_twins(uint32_t end, const std::set<uint32_t>& covered, const Rebased& rebased,
                  std::vector<std::pair<uint32_t, Piece>>& copy, std::string& apart) const;
  // Outside loops: the guest registers that more than one access of the
  // block takes as its base, held in locals (write_block).
  std::set<std::string> held_bases_;
  // The main copy's returns: those of one guest function share one copy of
  // the steps, keyed by the function's entry (write_function writes them).
  std::map<uint32_t, std::vector<uint32_t>> returns_;
  // The block starts of the main copy whose store of `pc` has a label past it.
  std::set<uint32_t> pc_stored_;
  // switches_only: of the fields only the memory switches and the RAM base are
  // held in locals.
  void cache_append(std::string_view text, bool raw, bool switches_only = false);
  // `singles`: the paired-single fields held in their float locals.
  std::string flush_code(const std::set<std::string>& also, const std::set<std::string>& singles,
                         const std::set<uint32_t>& pairs) const;
  std::string flush_code(const std::set<std::string>& also) const {
    return flush_code(also, single_, pairs_);
  }
  std::string reload_code(const std::set<std::string>& singles = {},
                          const std::set<uint32_t>& pairs = {}) const;
  // Where a loop's copy, written into out_ from `from`, leaves through its
  // budget and at its end with the same write-back (of a floating-point
  // register among others), both ways share one block (`label`) after the
  // loop, which the branch back's condition, taken again, sends on: the host
  // compiler then makes a value that only the write-back reads there, where
  // with one of the two ways out inside the loop it makes it on every pass.
  void share_exit(size_t from, const std::string& label);
  void block_boundary() {
    out_ += flush_code({});
    cache_.clear();
    single_.clear();
    view_.clear();
    pairs_.clear();
  }
  // At a loop's head: the paired-single slots the loop never writes, as
  // floats in their float locals, for the reads that need only the single.
  std::string view_code();
  // `read`: the direct read in place of load_at<type>.
  void load_value(std::string_view type, std::string_view read = {});
  // Whether the lfd at `a` reads a double the block has just stored as two
  // words through the same base register (a conversion from an integer).
  bool reads_stored_words(uint32_t a, uint32_t w) const;
  // Whether frN's value at the store at `a` is what an arithmetic row of the
  // same block wrote last (arithmetic_result): never a signalling NaN.
  bool arithmetic_value(uint32_t a, uint32_t fr) const;
  // Whether slot `slot` of frN at `a` holds such a result, or one that a
  // sum across, merge or move of the same block passed on from one: never
  // a signalling NaN either.
  bool arithmetic_slot(uint32_t a, uint32_t fr, uint32_t slot, int depth = 4) const;
  // The instruction of the same block that wrote frN last before `a`, or
  // null when the block has none or something between may have; `at` takes
  // its address. `reach` bounds the words looked at.
  const InstrDef* last_fp_writer(uint32_t a, uint32_t fr, uint32_t* at = nullptr, uint32_t reach = 8) const;
  void store_value(std::string_view type, const std::string& value);
  std::string operand(Src src, uint32_t w) const;
  std::string effective_address(const InstrDef& d, uint32_t w) const;
  // A hoisted access's host address `at`: its guest address as a 64-bit
  // sum, which the test before the loop found inside the window, so the
  // host folds the offset into the access.
  void direct_address(std::string_view base, std::string_view offset) {
    line(std::format("  uint8_t* const at = direct_at(g_machine.ram, int64_t{{{}}} + {});", base, offset));
    at_base_ = base;
    at_offset_ = offset;
  }
  std::string at_base_, at_offset_;  // the last direct_address's
  // The same from the register and constant of rebased_, when the access at
  // `a` has them.
  bool rebased_address(uint32_t a) {
    const auto it = rebased_.find(a);
    if (it == rebased_.end()) return false;
    direct_address(gpr(it->second.first), std::to_string(it->second.second));
    return true;
  }
  void leave_unhandled(uint32_t a, uint32_t w) {
    line(std::format("unhandled_instruction(m, {}, {});", hex(w), hex(a)));
    line("return;");
  }
  void record_if(const InstrDef& d, uint32_t w, std::string_view value) {
    if ((d.flags & kAlwaysRecord) || ((d.flags & kRecordBit) && f_rc(w)))
      line(std::format("  record(c.cr, c.xer, {});", value));
  }
  void fp_check(uint32_t a) {
    // The guest OS switches FPU contexts lazily, so MSR.FP is tested at run
    // time. Inside a block MSR changes only at mtmsr (everything else that
    // changes it leaves the block), so once tested it holds to the block's end.
    if (fp_known_) return;
    if (plain_)
      line(std::format("if (fp_refused({})) return;", hex(a)));
    else
      line(std::format("if ((c.msr & 0x2000u) == 0 && !fp_unavailable_check(m, {})) return;", hex(a)));
    fp_known_ = fp_elide_;
  }
  void fp_record_if(const InstrDef& d, uint32_t w) {
    if ((d.flags & kRecordBit) && f_rc(w)) line("  set_cr_field(c.cr, 1, c.fpscr >> 28);");
  }
  void emit_integer(const InstrDef& d, uint32_t w);
  void emit_load_store(const InstrDef& d, uint32_t a, uint32_t w);
  // The entry copy's load or store whose address and value are plain
  // expressions, as one statement; false for the forms it leaves to
  // emit_load_store.
  bool plain_access(const InstrDef& d, uint32_t w);
  void emit_float(const InstrDef& d, uint32_t a, uint32_t w);
  void emit_paired(const InstrDef& d, uint32_t a, uint32_t w);
  void emit_lanes(std::string_view lanes, uint32_t fd, uint32_t fa, uint32_t fb, uint32_t fc);
  // How a slow path of the main copy's word `a` may go on on the fields: to
  // the entry copy at the next word (or to the next block start), or empty.
  std::string resume_label(uint32_t a) const;
  mutable std::vector<uint32_t> parts_;  // entry_parts(), once resume_label needs them
  void emit_branch(const InstrDef& d, uint32_t a, uint32_t w);
  // A return's or computed jump's steps up to its known-return switch: the
  // target from `src` into `pc`, the region test and the budgeted step.
  void return_steps(std::string_view src, std::string_view indent) {
    line(std::format("{}const uint32_t t = {};", indent, src));
    line(std::format("{}const uint32_t n = t & ~3u;", indent));
    line(std::format("{}c.pc = n;", indent));
    // The region test uses the value before its low bits are dropped.
    line(
        std::format("{}if (t - kBase >= kSize || !region_step(chain_budget, region_floor[kRegion], n)) "
                    "[[unlikely]] return;",
                    indent));
  }
  std::string condition(uint32_t w, bool& decrements) const;
  void transfer_to(uint32_t a, uint32_t target, bool link);
  std::string budgeted_to(uint32_t target) const;
  // kRegion, the span's entry of region_floor: its region number, the low
  // region's after the last region's.
  void region_index_line() {
    const uint32_t k = s_.low ? p_.layout.region_count() : static_cast<uint32_t>(s_.index);
    line(std::format("static constexpr uint32_t kRegion = {};", k));
  }
  void computed(uint32_t a, bool from_ctr, bool link);
  void continue_at_return(uint32_t ret);
  void region_call_tail(uint32_t ret);
  // The call of a nested region at a constant target: straight to the region
  // function the translator wrote for it, or through the table look-up (which
  // refuses it) for a target without one.
  std::string nested_call(uint32_t target) const;

  const Program& p_;
  const Span& s_;
  std::string& out_;
  // The entry copy holds block starts as well (emit_program's `forms`).
  bool forms_ = false;
  bool leaf_ = false;  // writing a leaf function: its own control-flow rules
  // Straight-line code from one block start to the next (the main copy and
  // leaf functions): an MSR.FP test holds until the next label or mtmsr.
  bool fp_elide_ = false;
  bool fp_known_ = false;  // MSR.FP was tested since the last label
  std::string* sink_ = &out_;
  // Held in a local since the block began: the field's text, and whether the
  // local differs from the field.
  std::map<std::string, bool> cache_;
  // The paired-single fields of cache_ whose value is a single, held in a
  // float local (see single_local); the double local is then stale.
  std::set<std::string> single_;
  // The slots of a loop that it never writes, also held rounded to single in
  // the float local (view_code).
  std::set<std::string> view_;
  // The paired-single registers whose two singles are held as one PairF,
  // vp_N, written whole by a two-lane operation or a pair load (@PW:N:x@)
  // and read whole by the next (@PR@): the host then keeps the pair in one
  // vector register. A write of one slot takes the pair apart into its
  // float locals first.
  std::set<uint32_t> pairs_;
  // The field of a slot of a held pair written from its lane, or empty.
  std::string pair_lane(const std::string& field, const std::set<uint32_t>& pairs) const;
  std::set<std::string> used_;  // the locals the function uses
};

// Guest state that generated code may hold in host locals within a block:
// the field's text as the emitter writes it, and the local's name.
struct CachedField {
  std::string field;
  std::string local;
};

bool identifier_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// A set of characters. The scans over an instruction's text skip from one
// character that may begin what they look for to the next, copying the runs
// between as they stand.
class CharSet {
 public:
  constexpr explicit CharSet(std::string_view chars) {
    for (char ch : chars) has_[static_cast<unsigned char>(ch)] = true;
  }
  constexpr bool has(char ch) const { return has_[static_cast<unsigned char>(ch)]; }
  // The first position from `i` on whose character is in the set, or text's size.
  size_t next(std::string_view text, size_t i) const {
    while (i < text.size() && !has(text[i])) ++i;
    return i;
  }

 private:
  std::array<bool, 256> has_{};
};

// Whether `text` begins with `s`, compared in line: the scans test several
// short names at each stop, and most differ from it in the first character.
constexpr bool begins(std::string_view text, std::string_view s) {
  if (text.size() < s.size()) return false;
  for (size_t k = 0; k < s.size(); ++k) {
    if (text[k] != s[k]) return false;
  }
  return true;
}

// The first characters of the cacheable fields below.
constexpr CharSet kFieldStarts("cfghl");
constexpr bool field_start(char ch) { return kFieldStarts.has(ch); }

// The cacheable field that starts at text[i], or false.
bool match_field(std::string_view text, size_t i, CachedField& f, size_t& length) {
  if (i >= text.size() || !field_start(text[i])) return false;
  if (i > 0 && (identifier_char(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == '>')) return false;
  const std::string_view rest = text.substr(i);
  static constexpr std::pair<std::string_view, std::string_view> kArrays[] = {
      {"c.gpr[", "gpr"}, {"c.ps0[", "ps0_"}, {"c.ps1[", "ps1_"}, {"c.gqr[", "gqr"}};
  for (const auto& [prefix, local] : kArrays) {
    if (!begins(rest, prefix)) continue;
    size_t k = prefix.size();
    while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k]))) ++k;
    if (k == prefix.size() || k >= rest.size() || rest[k] != ']') return false;
    const std::string_view n = rest.substr(prefix.size(), k - prefix.size());
    f.field = std::string(rest.substr(0, k + 1));
    f.local = std::string(local) + std::string(n);
    length = k + 1;
    return true;
  }
  static constexpr std::pair<std::string_view, std::string_view> kScalars[] = {
      {"c.cr", "cr_l"},
      {"c.xer", "xer_l"},
      {"c.ctr", "ctr_l"},
      {"c.lr", "lr_l"},
      {"c.hid2", "hid2_l"},
      {"c.reserve_valid", "rsv_l"},
      {"fastmem_flags", "fm_l"},
      {"g_machine.ram", "ram_l"},
      {"chain_budget", "budget_l"},
      // The FPSCR, only where a loop's copy asks for it by this name.
      {"held_fpscr(c)", "fpscr_l"},
      // A loop's load limits, derived from the switches, are held as they are.
      {"load_limit<uint8_t>(fastmem_flags)", "ldb1_l"},
      {"load_limit<uint16_t>(fastmem_flags)", "ldb2_l"},
      {"load_limit<uint32_t>(fastmem_flags)", "ldb4_l"},
      {"load_limit<uint64_t>(fastmem_flags)", "ldb8_l"}};
  // Values a loop derives once from fields it holds (one of each per loop):
  // the floor of its budget at its own start, and CR outside the field its
  // compares set, with XER.SO in that field.
  static constexpr std::pair<std::string_view, std::string_view> kDerived[] = {{"loop_floor(0x", "floor_l"},
                                                                               {"loop_cr_base(", "crb_l"}};
  // And the switches' tests of its quantized accesses, one of each a GQR.
  static constexpr std::pair<std::string_view, std::string_view> kQuantized[] = {
      {"loop_psq_load_open(c.hid2, c.gqr[", "qld"}, {"loop_psq_store_open(c.hid2, c.gqr[", "qst"}};
  for (const auto& [prefix, local] : kQuantized) {
    if (!begins(rest, prefix)) continue;
    const size_t close = rest.find(')');
    f.field = std::string(rest.substr(0, close + 1));
    f.local = std::format("{}{}_l", local, rest[prefix.size()]);
    length = close + 1;
    return true;
  }
  // A word a loop's copy keeps in a local (kept_word_field).
  static constexpr std::string_view kKept = "held_word(";
  if (begins(rest, kKept)) {
    const size_t close = rest.find(')');
    const std::string_view inner = rest.substr(kKept.size(), close - kKept.size());
    const size_t comma = inner.find(", ");
    uint32_t reg = 0;
    int64_t offset = 0;
    std::from_chars(inner.data() + 6, inner.data() + inner.size(), reg);  // past "c.gpr["
    std::from_chars(inner.data() + comma + 2, inner.data() + inner.size(), offset);
    f.field = std::string(rest.substr(0, close + 1));
    f.local = kept_word_local(reg, offset);
    length = close + 1;
    return true;
  }
  for (const auto& [prefix, local] : kDerived) {
    if (!begins(rest, prefix)) continue;
    const size_t close = rest.find(')');
    f.field = std::string(rest.substr(0, close + 1));
    f.local = std::string(local);
    length = close + 1;
    return true;
  }
  for (const auto& [name, local] : kScalars) {
    if (!begins(rest, name)) continue;
    if (rest.size() > name.size() && identifier_char(rest[name.size()])) continue;
    f.field = std::string(name);
    f.local = std::string(local);
    length = name.size();
    return true;
  }
  return false;
}

// Whether `text` has `name` as a whole identifier.
bool names(std::string_view text, std::string_view name) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !identifier_char(text[at - 1])) && (end == text.size() || !identifier_char(text[end])))
      return true;
  }
  return false;
}

std::string local_of(const std::string& field) {
  CachedField f;
  size_t length = 0;
  match_field(field, 0, f, length);
  return f.local;
}

// A paired-single slot's local (ps0_N, ps1_N) is a double; while the slot
// holds a value known to be a single (the result of a paired-single or
// single-precision operation, or a float loaded), it lives in a float local
// instead (fs0_N, fs1_N), which widens exactly wherever the double is read
// or written back. The host then works on floats throughout a loop.
bool paired_local(std::string_view local) { return local.starts_with("ps"); }
std::string single_local(const std::string& local) { return "f" + local.substr(1); }
std::string held_local(const std::string& field, const std::set<std::string>& singles) {
  return singles.count(field) ? single_local(local_of(field)) : local_of(field);
}

// Whether the field that ends at text[end] (or starts at `start`) is written there.
bool written_at(std::string_view text, size_t start, size_t end) {
  size_t k = end;
  while (k < text.size() && text[k] == ' ') ++k;
  const std::string_view after = text.substr(k);
  if (after.starts_with("=") && !after.starts_with("==")) return true;
  for (std::string_view op : {"+=", "-=", "|=", "&=", "^=", "<<=", ">>=", "++", "--"}) {
    if (after.starts_with(op)) return true;
  }
  const std::string_view before = text.substr(0, start);
  if (before.ends_with("++") || before.ends_with("--")) return true;
  // The helpers that take a field by reference.
  for (std::string_view fn : {"set_cr_field(", "set_cr_bit(", "set_carry(", "set_overflow(", "record(",
                              "budget_step(", "spend_budget(", "loop_step(", "fctiwz_word_held("}) {
    if (before.ends_with(fn)) return true;
  }
  return false;
}

// Whether `text` writes the cacheable field `field`.
bool writes_field(std::string_view text, std::string_view field) {
  CachedField f;
  size_t length = 0;
  for (size_t i = 0; (i = kFieldStarts.next(text, i)) < text.size(); ++i) {
    if (match_field(text, i, f, length) && f.field == field && written_at(text, i, i + length)) return true;
  }
  return false;
}

// Calls that touch no field a local may hold (only FPSCR, MSR, SRR0/1, `pc`
// and the pending exceptions): the rest may read or write any guest
// register, so an instruction that makes one writes its locals back first.
// The slow paths (from @SLOW@ to the @RELOAD@ or @MEMORY@ that ends them)
// and the calls above are passed over.
bool calls_out(std::string_view text) {
  static constexpr std::string_view kLocalOnly[] = {
      "fmadd_inline(m,",         "fctiwz@IN@(m,", "fctiwz_word(m,",
      "exec_fctiw(m,",           "exec_fres(m,",  "exec_frsqrte(m,",
      "fp_unavailable_check(m,", "raise_trap(m,", "exec_mftb(m,",
      "fpscr_update_summary(m)", "held_fpscr(c)"};
  // The marks of a call that may touch the fields, by their first character.
  const auto mark_length = [](std::string_view rest) -> size_t {
    switch (rest[0]) {
      case '(':
        return rest.size() >= 3 && (rest[1] == 'm' || rest[1] == 'c') && (rest[2] == ',' || rest[2] == ')')
                   ? 3
                   : 0;
      case '&':
        return begins(rest, "&c.") ? 3 : 0;
      case 'l':
        return begins(rest, "leaf_") ? 5 : 0;
      case 'g':
        return begins(rest, "guest_") ? 6 : begins(rest, "g_machine.cpu") ? 13 : 0;
      case 'm':
        return begins(rest, "m->") ? 3 : 0;
    }
    return 0;
  };
  static constexpr CharSet kStarts("@(&lgm");
  for (size_t i = 0; (i = kStarts.next(text, i)) < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (begins(rest, "@SLOW@")) {
      const size_t end = std::min(rest.find("@RELOAD@"), rest.find("@MEMORY@"));
      if (end == std::string_view::npos) return false;
      i += end + 7;
      continue;
    }
    const size_t length = mark_length(rest);
    if (length == 0) continue;
    const std::string_view through = text.substr(0, i + length);
    if (std::ranges::none_of(kLocalOnly, [&through](std::string_view c) { return through.ends_with(c); }))
      return true;
  }
  return false;
}

// Whether generated text may read or write the FPSCR's field other than
// through held_fpscr: a helper given the machine (but the MSR.FP test, which
// raises its exception with everything written back), or the field itself.
bool reaches_fpscr(std::string_view text) {
  for (size_t at = text.find("(m"); at != std::string_view::npos; at = text.find("(m", at + 1)) {
    const std::string_view through = text.substr(0, at + 3);
    if ((through.ends_with(",") || through.ends_with(")")) && !through.ends_with("fp_unavailable_check(m,"))
      return true;
  }
  return text.find("c.fpscr") != std::string_view::npos || text.find("m->") != std::string_view::npos ||
         text.find("g_machine.cpu") != std::string_view::npos;
}

// The main copy and the leaf functions hold CR0 in a local of their own,
// cr0_l, read from CR where the function begins and written back on every
// way out of it (hold_cr0_at_returns). Compares, record forms and branches
// on CR0 work on the local alone: the host compiler then keeps a compare's
// result in a register and drops it where the next compare replaces it,
// with no read-modify-write of CR in between. The rest of CR stays in its
// field (or its loop's local), with a stale top nibble that nothing reads.
constexpr std::string_view kCr0Back = "c.cr = cr_with_field0(c.cr, cr0_l);";
constexpr std::string_view kCr0Read = "cr0_l = c.cr >> 28;";

// Whether the mention of c.cr at text[at] reads or writes only fields 1-7: a
// set_cr_field of one of them, or a test of a bit outside CR0.
bool outside_cr0(std::string_view text, size_t at) {
  constexpr std::string_view kSet = "set_cr_field(";
  const std::string_view after = text.substr(at + 4);
  if (text.substr(0, at).ends_with(kSet))
    return after.size() > 3 && after.starts_with(", ") && after[2] >= '1' && after[2] <= '7' &&
           after[3] == ',';
  return at > 0 && text[at - 1] == '(' && after.starts_with(" & 0x0") && after.size() > 14 &&
         after.substr(13, 2) == "u)";
}

// `text` with words rewritten: at each character of `starts` that begins a
// word, rewrite(rest, out) appends what replaces the beginning of `rest` and
// returns how many characters that was, or 0 to keep the character.
template <typename Rewrite>
std::string rewrite_words(std::string_view text, const CharSet& starts, Rewrite rewrite) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = starts.next(text, i);
    out.append(text, i, at - i);
    if (at == text.size()) break;
    const size_t taken = at == 0 || !identifier_char(text[at - 1]) ? rewrite(text.substr(at), out) : 0;
    if (taken == 0) out += text[at];
    i = at + std::max<size_t>(taken, 1);
  }
  return out;
}

// Instruction text with CR0 on cr0_l. An instruction that still mentions CR
// in another way, or that calls what may read or write it (`calls`, from
// calls_out), works on CR as a whole, as written: CR0 goes back first and is
// read again on each of its ways on, its end, its jumps and its returns
// (after which hold_cr0_at_returns writes back what was read). None of its
// own mentions go to cr0_l then, or the read at its end would undo what it
// wrote there (mcrf 0,N: the copy into CR0 reads CR's other fields).
std::string hold_cr0(std::string_view text, bool calls) {
  if (!calls && text.find("c.cr") == std::string_view::npos) return std::string(text);
  static constexpr CharSet kStarts("sr(");
  const std::string s = rewrite_words(text, kStarts, [](std::string_view rest, std::string& out) -> size_t {
    constexpr std::string_view kSet = "set_cr_field(c.cr, 0, ";
    constexpr std::string_view kRecord = "record(c.cr, c.xer, ";
    constexpr std::string_view kBits[] = {"(c.cr & 0x80000000u)", "(c.cr & 0x40000000u)",
                                          "(c.cr & 0x20000000u)", "(c.cr & 0x10000000u)"};
    if (rest.starts_with(kSet)) {
      // The value runs to the parenthesis that closes the call.
      size_t k = kSet.size();
      for (int depth = 1; k < rest.size(); ++k) {
        if (rest[k] == '(') ++depth;
        if (rest[k] == ')' && --depth == 0) break;
      }
      out += std::format("cr0_l = ({}) & 0xFu", rest.substr(kSet.size(), k - kSet.size()));
      return k + 1;
    }
    if (rest.starts_with(kRecord)) {
      out += "cr0_l = record_field(c.xer, ";
      return kRecord.size();
    }
    const auto bit = std::ranges::find_if(kBits, [&rest](std::string_view b) { return rest.starts_with(b); });
    if (bit == std::end(kBits)) return 0;
    out += std::format("(cr0_l & 0x{}u)", (*bit)[10]);
    return bit->size();
  });
  bool whole = calls;
  for (size_t at = s.find("c.cr"); !whole && at != std::string::npos; at = s.find("c.cr", at + 1)) {
    const bool token =
        (at == 0 || !identifier_char(s[at - 1])) && (at + 4 == s.size() || !identifier_char(s[at + 4]));
    whole = token && !outside_cr0(s, at);
  }
  if (!whole) return s;
  static constexpr CharSet kExits("gr");
  const std::string body = rewrite_words(text, kExits, [](std::string_view rest, std::string& out) -> size_t {
    if (!rest.starts_with("goto ") && !rest.starts_with("return;")) return 0;
    const size_t semi = rest.find(';');
    out += std::format("{{ {} {} }}", kCr0Read, rest.substr(0, semi + 1));
    return semi + 1;
  });
  return std::format("  {}\n{}  {}\n", kCr0Back, body, kCr0Read);
}

// Every return of the function text from `from` on goes to one that writes
// CR0 back first, which ends the function, but those that have just read it
// from CR (hold_cr0).
constexpr std::string_view kCr0Exit = "cr0_back";
void hold_cr0_at_returns(std::string& out, size_t from) {
  const std::string just_read = std::format("{} ", kCr0Read), to_exit = std::format("goto {};", kCr0Exit);
  std::string s;
  s.reserve(out.size() - from + (out.size() - from) / 8);
  for (size_t i = from; i < out.size();) {
    const size_t at = out.find("return;", i);
    const size_t end = at == std::string::npos ? out.size() : at;
    s.append(out, i, end - i);
    if (at == std::string::npos) break;
    if ((at > 0 && identifier_char(out[at - 1])) || s.ends_with(just_read))
      s += "return;";
    else
      s += to_exit;
    i = at + 7;
  }
  out.replace(from, std::string::npos, s);
  out += std::format("{}:\n  {}\n  return;\n", kCr0Exit, kCr0Back);
}

// The size in bits of the accessor for `type`, one of uint8_t ... uint64_t.
std::string_view access_bits(std::string_view type) { return type.substr(4, type.size() - 6); }

void RegionWriter::load_value(std::string_view type, std::string_view read) {
  if (plain_) {
    line(std::format("  const {} v = guest_read{}(ea);", type, access_bits(type)));
    return;
  }
  if (hoisted_ && !kept_local_.empty()) {
    if (type == "uint64_t")
      line(std::format("  const uint64_t v = uint64_t{{{}}} << 32 | {};", kept_local_, kept_low_local_));
    else
      line(std::format("  const {} v = {};", type, kept_local_));
    return;
  }
  if (hoisted_) {
    // A double the guest has just stored as two words is read as two words
    // from host addresses in the form their stores took, each from its own
    // guest offset.
    int64_t offset = 0;
    const auto [end, error] =
        std::from_chars(at_offset_.data(), at_offset_.data() + at_offset_.size(), offset);
    const bool words =
        read == "load_words_at" && error == std::errc{} && end == at_offset_.data() + at_offset_.size();
    if (words)
      line(std::format("  uint8_t* const at4 = direct_at(g_machine.ram, int64_t{{{}}} + {});", at_base_,
                       offset + 4));
    line(std::format("  const {} v = {};", type == "uint8_t" ? "uint32_t" : type,
                     read.empty() ? std::format("direct_load<{}>(at)", type)
                     : words      ? std::string("load_words_from(at, at4)")
                                  : std::format("{}(g_machine.ram, ea)", read)));
    return;
  }
  // A byte is held widened: both paths then give the register's value.
  line(std::format("  {} v;", type == "uint8_t" ? "uint32_t" : type));
  if (bounded_loads_)
    line(std::format("  if (load_below(load_limit<{0}>(fastmem_flags), ea)) [[likely]] {{", type));
  else
    line(std::format("  if (load_fits<{0}>(ea)) [[likely]] {{", type));
  line(std::format("    v = {}(g_machine.ram, ea);", read.empty() ? std::format("load_at<{}>", type) : read));
  line("  } else {");
  line(std::format("    @SLOW@ v = load_slow<{}>(ea); @MEMORY@", type));
  line("  }");
}

void RegionWriter::store_value(std::string_view type, const std::string& value) {
  if (plain_) {
    line(std::format("  guest_write{}(ea, {});", access_bits(type), value));
    return;
  }
  if (hoisted_ && !kept_local_.empty()) {
    line(std::format("  {} = {};", kept_local_, value));
    return;
  }
  if (hoisted_) {
    line(std::format("  direct_store<{}>(at, {});", type, value));
    return;
  }
  line(std::format("  const {} sv = {};", type, value));
  line(std::format("  if (!store_fits<{0}>(g_machine.ram, ea, sv)) [[unlikely]] {{", type));
  line(std::format("    @SLOW@ store_slow<{}>(ea, sv); @MEMORY@", type));
  line("  }");
}

// The paired-single slot a field names (c.ps0[N], c.ps1[N]): its register
// and slot, or false.
bool paired_field(std::string_view field, uint32_t& reg, uint32_t& slot) {
  if (!field.starts_with("c.ps0[") && !field.starts_with("c.ps1[")) return false;
  slot = field[4] == '1' ? 1 : 0;
  reg = static_cast<uint32_t>(std::stoul(std::string(field.substr(6))));
  return true;
}
std::string pair_local(uint32_t reg) { return "vp_" + std::to_string(reg); }
// The low word of the image fctiwz wrote into frN in a loop's copy without
// access tests (fctiwz_word).
std::string integer_word(uint32_t reg) { return "iw_" + std::to_string(reg); }
// The local a hoisted loop reads the steady pair load at `a` into.
std::string steady_local(uint32_t a) { return std::format("vi_{:08X}", a); }
// A float pair load's pair from the host address `at`: both singles, or the
// first and 1.0 (W).
std::string pair_read(bool w, std::string_view at) {
  return std::format("{}({})", w ? "pair_one_from" : "pair_from", at);
}

std::string RegionWriter::pair_lane(const std::string& field, const std::set<uint32_t>& pairs) const {
  uint32_t reg = 0, slot = 0;
  if (!paired_field(field, reg, slot) || !pairs.count(reg)) return "";
  return std::format("slot{}({})", slot, pair_local(reg));
}

std::string RegionWriter::flush_code(const std::set<std::string>& also, const std::set<std::string>& singles,
                                     const std::set<uint32_t>& pairs) const {
  std::string code;
  for (const auto& [field, dirty] : cache_) {
    if (!dirty && !also.count(field)) continue;
    const std::string lane = pair_lane(field, pairs);
    code += std::format("{} = {}; ", field, lane.empty() ? held_local(field, singles) : lane);
  }
  return code;
}

std::string RegionWriter::view_code() {
  std::string code;
  for (const auto& [field, dirty] : cache_) {
    const std::string local = local_of(field);
    if (dirty || !paired_local(local)) continue;
    view_.insert(field);
    used_.insert(single_local(local));
    code += std::format("{} = float({}); ", single_local(local), local);
  }
  return code;
}

// A single held in a float local is kept: no slow path changes a
// floating-point register but the one its instruction then writes.
std::string RegionWriter::reload_code(const std::set<std::string>& singles,
                                      const std::set<uint32_t>& pairs) const {
  std::string code;
  for (const auto& [field, dirty] : cache_) {
    if (!singles.count(field) && pair_lane(field, pairs).empty())
      code += std::format("{} = {}; ", local_of(field), field);
  }
  return code;
}

// Writes instruction `a` with the guest registers, CR, XER, CTR, LR, HID2,
// the GQRs, the reservation flag, the memory switches and the RAM base held
// in host locals: each is read from its field at its first use in the block
// and written back (when changed) before every way out of the block, every
// slow path and every call that may touch it. Guest RAM is reached through
// pointers the host compiler may not assume to alias a local, so guest
// values stay in host registers across guest stores.
void RegionWriter::write_cached(uint32_t a) {
  const Piece piece = generate(a);
  cache_append(piece.text, piece.raw);
}

RegionWriter::Piece RegionWriter::generate(uint32_t a) {
  Piece piece;
  sink_ = &piece.text;
  write_instruction(a);
  sink_ = &out_;
  // Only the copies that hold state ask (CR0's write-back and reads add no call).
  const bool calls = caching_ && calls_out(piece.text);
  if (cr0_held_) piece.text = hold_cr0(piece.text, calls);
  // Computed branches leave the block with everything written back.
  const InstrDef* d = decode(p_.word(a));
  const bool computed = d != nullptr && (d->kind == Kind::BranchLr || d->kind == Kind::BranchCtr);
  piece.raw = !caching_ || computed || calls;
  return piece;
}

namespace {

// The passes a counted loop at `start` makes when the words before it fall
// into it and give CTR a constant (li rX, n ... mtctr rX, the compiler's way
// into a loop of a fixed count), looked for up to the branch before them;
// 0 when that is not known (CTR 0 would mean 2^32 passes). An estimate for
// the choice of copies only: a branch from elsewhere may enter with another
// count.
uint32_t entry_passes(const Program& p, uint32_t start) {
  std::optional<uint32_t> from;  // the register moved to CTR
  for (uint32_t a = start - 4; a < start && start - a <= 64 * 4 && p.has_text(a) && f_opcd(p.word(a)) != 0;
       a -= 4) {
    const uint32_t w = p.word(a);
    const InstrDef* d = decode(w);
    if (d == nullptr || d->kind == Kind::Branch || d->kind == Kind::BranchCond || d->kind == Kind::BranchLr ||
        d->kind == Kind::BranchCtr || d->kind == Kind::Sc || d->kind == Kind::Rfi)
      return 0;
    if (!from) {
      if (d->kind == Kind::Mtspr && f_spr(w) == 9) from = f_rd(w);
    } else if (d->kind == Kind::LoadMultiple || d->kind == Kind::LoadString) {
      return 0;
    } else if (f_rd(w) == *from || f_ra(w) == *from) {
      // The nearest word that may write it must be the li.
      const bool li = d->kind == Kind::Integer && f_opcd(w) == 14 && f_ra(w) == 0 && f_rd(w) == *from;
      return li ? static_cast<uint32_t>(f_simm(w)) : 0;
    }
  }
  return 0;
}

// Up to this many passes, a loop's copy of its sure passes costs more than
// it saves: its entry (the count, its test and the bound, about ten host
// instructions) and a second body whose registers the host compiler places
// over the whole region, against one test a pass fewer.
constexpr uint32_t kFewPasses = 16;

}  // namespace

// A block of the main copy from `start` to `end`. A block that loops to its
// own start without a call or computed branch reads every field it uses at
// its start and keeps them in locals around the loop edge, which then jumps
// past those reads; the rest of the block writes back as usual.
void RegionWriter::write_block(uint32_t start, uint32_t end) {
  auto has_code = [this](uint32_t a) { return p_.has_text(a) && f_opcd(p_.word(a)) != 0; };
  std::vector<std::pair<uint32_t, Piece>> pieces;
  const bool fp_at_start = fp_known_;
  for (uint32_t a = start; a < end; a += 4) {
    if (has_code(a)) pieces.emplace_back(a, generate(a));
  }
  const bool labelled = p_.is_block_start(start);
  bool loop = labelled && !pieces.empty();
  bool back_edge = false;
  for (const auto& [a, piece] : pieces) {
    // A helper that may change any guest register would have the loop read
    // them all again after it: such a loop is not worth its compile time.
    if (piece.raw || piece.text.find("@RELOAD@") != std::string::npos) loop = false;
    if (piece.text.find("goto " + label(start) + ";") != std::string::npos) back_edge = true;
  }
  loop = loop && back_edge;
  // A counted loop whose accesses one test before it finds direct has a
  // second copy, without their tests (loop_hoist).
  std::vector<std::pair<uint32_t, Piece>> fast, settled;
  std::string hoist;
  // What join_twins takes of the hoisted copy's analysis.
  std::set<uint32_t> hoisted_words;
  Rebased hoisted_from;
  KeptWords kept;
  if (loop) {
    // Written again with the load limits, from the same MSR.FP state, and
    // the quantized accesses' switch tests held where nothing in the loop
    // writes what they read.
    bounded_loads_ = true;
    // The paired-single registers the loop writes (a pair written whole, or
    // either slot).
    for (const auto& [a, piece] : pieces) {
      const std::string& t = piece.text;
      for (size_t at = t.find("@PW:"); at != std::string::npos; at = t.find("@PW:", at + 1))
        loop_fprs_.insert(static_cast<uint32_t>(std::stoul(t.substr(at + 4))));
      CachedField f;
      size_t length = 0;
      uint32_t reg = 0, slot = 0;
      for (size_t i = 0; (i = kFieldStarts.next(t, i)) < t.size(); ++i) {
        if (match_field(t, i, f, length) && written_at(t, i, i + length) && paired_field(f.field, reg, slot))
          loop_fprs_.insert(reg);
      }
    }
    in_loop_ = true;
    psq_open_held_ = std::ranges::none_of(pieces, [](const auto& piece) {
      const std::string& t = piece.second.text;
      CachedField f;
      size_t length = 0;
      for (size_t i = 0; (i = kFieldStarts.next(t, i)) < t.size(); ++i) {
        if (match_field(t, i, f, length) && (f.field == "c.hid2" || f.field.starts_with("c.gqr[")) &&
            written_at(t, i, i + length))
          return true;
      }
      return false;
    });
    fp_known_ = fp_at_start;
    for (auto& [a, piece] : pieces) piece = generate(a);
    bounded_loads_ = false;
    compares_on_base(pieces);
    std::set<uint32_t> covered;
    Rebased steady;
    std::string apart;
    hoist = loop_hoist(start, end, covered, rebased_, steady, apart, kept);
    if (!hoist.empty()) {
      auto write_copy = [&](std::vector<std::pair<uint32_t, Piece>>& copy) {
        fp_known_ = fp_at_start;
        bounded_loads_ = true;
        fast_copy_ = true;
        fpscr_kept_ = std::ranges::none_of(
            pieces, [](const auto& piece) { return piece.second.text.find("c.fpscr") != std::string::npos; });
        for (const bool held : {true, false}) {
          fpscr_held_ = held && fpscr_kept_;
          copy.clear();
          kept_ = kept;
          for (const auto& [a, piece] : pieces) {
            hoisted_ = covered.count(a) != 0;
            copy.emplace_back(a, generate(a));
          }
          kept_.clear();
          if (!fpscr_held_ ||
              std::ranges::none_of(copy, [](const auto& p) { return reaches_fpscr(p.second.text); }))
            break;
        }
        fpscr_held_ = false;
        hoisted_ = false;
        bounded_loads_ = false;
        fast_copy_ = false;
        fpscr_kept_ = false;
        compares_on_base(copy);
      };
      // With loads whose bytes stay put, a third copy reads them once
      // before it starts, entered when no store of the loop reaches them
      // (with no store to test, it is the only copy without tests).
      if (!steady.empty()) {
        steady_ = steady;
        write_copy(apart.empty() ? fast : settled);
        steady_.clear();
        held_loads_ = steady;
        held_apart_ = apart;
      }
      if (fast.empty()) write_copy(fast);
      if (held_loads_.empty()) {
        hoisted_words = covered;
        hoisted_from = rebased_;
      }
      rebased_.clear();
      for (const uint32_t r : taken_singles_) hoist += std::format(" && exact_single({})", fpr0(r));
      taken_singles_.clear();
      if (unrefused_) hoist += " && (c.fpscr & 0x00000080u) == 0";  // VE
      unrefused_ = false;
      // Nothing in such a loop changes MSR: the copy runs with MSR.FP found
      // set before it, its floating-point instructions without the test
      // (with it clear the loop as it is raises where the guest would).
      static constexpr std::string_view kFp = "  if ((c.msr & 0x2000u) == 0 && !fp_unavailable_check(m, ";
      bool fp = false;
      for (auto* copy : {&fast, &settled}) {
        for (auto& [a, piece] : *copy) {
          for (size_t at; (at = piece.text.find(kFp)) != std::string::npos; fp = true)
            piece.text.erase(at, piece.text.find('\n', at) + 1 - at);
        }
      }
      if (fp) hoist += " && (c.msr & 0x2000u) != 0";
    }
    psq_open_held_ = false;
    in_loop_ = false;
    loop_fprs_.clear();
  }
  if (labelled && !pieces.empty() && pieces.front().first == start) {
    // An edge back to this block's own start: `pc` still holds the start the
    // block stored, as nothing in a block sets it without leaving.
    const std::string store = std::format(
        "  c.pc = {0};\n  if (!region_step(chain_budget, region_floor[kRegion], {0}))", hex(start));
    const std::string step =
        std::format("  if (!region_step(chain_budget, region_floor[kRegion], {}))", hex(start));
    // A loop holds its start's entry-map byte, as the floor of its budget.
    const std::string held = std::format("  if (!loop_step(chain_budget, loop_floor({})))", hex(start));
    for (auto* copy : {&pieces, &fast, &settled}) {
      for (auto& [a, piece] : *copy) {
        for (size_t at; (at = piece.text.find(store)) != std::string::npos;)
          piece.text.replace(at, store.size(), loop ? held : step);
      }
    }
  }
  // A loop that begins with a floating-point instruction and holds no mtmsr
  // tests MSR.FP once, on the way in: nothing that stays in the loop changes
  // MSR, so the test holds around it.
  std::string fp_entry;
  if (loop && pieces.front().first == start) {
    const std::string check =
        std::format("  if ((c.msr & 0x2000u) == 0 && !fp_unavailable_check(m, {})) return;\n", hex(start));
    const bool sets_msr = std::ranges::any_of(
        pieces, [](const auto& piece) { return piece.second.text.find("c.msr =") != std::string::npos; });
    std::string& first = pieces.front().second.text;
    if (!sets_msr && first.starts_with(check)) {
      fp_entry = check;
      first.erase(0, check.size());
      for (auto* copy : {&fast, &settled}) {
        if (!copy->empty() && copy->front().second.text.starts_with(check))
          copy->front().second.text.erase(0, check.size());
      }
    }
  }
  if (!loop) {
    // A slow path may change no guest register, but the host compiler must
    // take its call for one that may: after it, each access would read its
    // base register again. The registers that several accesses of the block
    // take as their base are held in locals instead, which a slow path keeps.
    static constexpr std::string_view kEa = "const uint32_t ea = ";
    std::map<std::string, int> bases;
    for (const auto& [a, piece] : pieces) {
      if (piece.raw) continue;
      const std::string& t = piece.text;
      for (size_t at = t.find(kEa); at != std::string::npos; at = t.find(kEa, at + 1)) {
        CachedField f;
        size_t length = 0;
        if (match_field(t, at + kEa.size(), f, length) && f.field.starts_with("c.gpr[")) ++bases[f.field];
      }
    }
    for (const auto& [field, count] : bases) {
      if (count > 1) held_bases_.insert(field);
    }
  }
  // The copy without access tests with the accesses of adjacent pairs
  // joined, entered when the test on the fields finds the moved accesses
  // apart (else the copy as it is runs); with nothing to test, it is that copy.
  std::vector<std::pair<uint32_t, Piece>> joined = fast;
  std::string join_apart;
  if (fast.empty() || !held_loads_.empty() ||
      !join_twins(end, hoisted_words, hoisted_from, joined, join_apart))
    joined.clear();
  if (!joined.empty() && join_apart.empty()) {
    fast = std::move(joined);
    joined.clear();
  }
  if (labelled) out_ += label(start) + ":";
  if (pieces.empty() || pieces.front().first != start) {
    if (labelled) out_ += " ;\n";
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    const auto& [a, piece] = pieces[k];
    append_hex8(out_, "  // ", p_.word(a));
    out_ += '\n';
    if (a == start && labelled) {
      line(std::format("c.pc = {};", hex(a)));
      // The label past the store, for the ways in that set `pc` to it already.
      if (caching_ && !leaf_ && !plain_) {
        out_ += after_store_label(a) + ": ;\n";
        pc_stored_.insert(a);
      }
    }
    if (k == 0 && loop) {
      std::map<std::string, bool> fields;
      for (const auto* copy : {&pieces, &fast, &settled, &joined}) {
        for (const auto& [b, other] : *copy) {
          CachedField f;
          size_t length = 0;
          for (size_t i = 0; (i = kFieldStarts.next(other.text, i)) < other.text.size(); ++i) {
            if (!match_field(other.text, i, f, length)) continue;
            fields[f.field] = fields[f.field] || written_at(other.text, i, i + length);
          }
          // A pair written whole writes both slots.
          for (size_t at = other.text.find("@PW:"); at != std::string::npos;
               at = other.text.find("@PW:", at + 1)) {
            const std::string reg = other.text.substr(at + 4, other.text.find(':', at + 4) - at - 4);
            fields[std::format("c.ps0[{}]", reg)] = true;
            fields[std::format("c.ps1[{}]", reg)] = true;
          }
        }
      }
      // The FPSCR's local is the register only in the copies that hold it
      // there (from their start, as a pass may leave before it writes it);
      // in the loop as it is the field is, and the local is never written back.
      if (const auto held = fields.find("held_fpscr(c)"); held != fields.end()) held->second = false;
      cache_ = fields;
      for (const auto& [field, dirty] : fields) used_.insert(local_of(field));
      out_ += fp_entry;
      out_ += "  " + reload_code() + view_code() + "\n";
      loop_head_ = start;
      if (!fast.empty()) {
        // The copy without access tests, entered when the test on the
        // fields (which the locals have just been read from) holds. It ends
        // in a jump to the next block with the locals written back; the
        // loop as it is starts from the same state of the locals.
        out_ += std::format("  if (!({})) goto W_{:08X};\n", hoist, start);
        // The kept words' locals, read from their places, which the test
        // has just found direct; every copy below writes them back.
        std::set<std::pair<uint32_t, int64_t>> words;
        for (const auto& [b, place] : kept) words.insert(place);
        for (const auto& [reg, k] : words) {
          used_.insert(kept_word_local(reg, k));
          cache_append(
              std::format("  {} = direct_load<uint32_t>(direct_at(g_machine.ram, int64_t{{{}}} + {}));\n",
                          kept_word_local(reg, k), gpr(reg), k),
              false, false);
        }
        auto keep_words = [&] {
          for (const auto& [reg, k] : words) cache_[kept_word_field(reg, k)] = true;
        };
        const auto cache = cache_;
        const auto single = single_;
        const auto view = view_;
        const auto pairs = pairs_;
        auto append_copy = [&](char name, const std::vector<std::pair<uint32_t, Piece>>& copy) {
          const size_t from = out_.size();
          out_ += std::format("{}_{:08X}:\n", name, start);
          if (cache_.count("held_fpscr(c)") && std::ranges::any_of(copy, [](const auto& p) {
                return p.second.text.find("held_fpscr(c)") != std::string::npos;
              }))
            cache_["held_fpscr(c)"] = true;
          keep_words();
          loop_label_ = name;
          for (const auto& [b, piece] : copy) {
            append_hex8(out_, "  // ", p_.word(b));
            out_ += '\n';
            cache_append(piece.text, piece.raw, false);
          }
          cache_append(std::format("  goto {};\n", label(end)), false, false);
          share_exit(from, std::format("X{}_{:08X}", name, start));
          cache_ = cache;
          single_ = single;
          view_ = view;
          pairs_ = pairs;
        };
        // The passes that end in neither way out of a counted loop (CTR at
        // 0, the budget spent) are known where the copy is entered: they
        // run first in a copy of their own whose edge tests only their
        // count, so that no register the loop writes before it reads has to
        // live across the edge for a write-back. The last pass runs in the
        // copy as it is, with the edge's tests. Not where the body reads CTR
        // or the budget, nor where the loop is known to make few passes.
        const uint32_t passes = entry_passes(p_, start);
        auto append_steady = [&](char name, const std::vector<std::pair<uint32_t, Piece>>& copy) {
          if (copy.size() < 2 || (passes != 0 && passes <= kFewPasses)) return;
          const uint32_t bo = f_bo(p_.word(copy.back().first));
          if ((bo & 0x04) != 0 || (bo & 0x02) != 0 || (bo & 0x10) == 0) return;  // bdnz
          for (size_t k = 0; k + 1 < copy.size(); ++k) {
            const std::string& t = copy[k].second.text;
            if (copy[k].second.raw || t.find("c.ctr") != std::string::npos ||
                t.find("chain_budget") != std::string::npos)
              return;
          }
          used_.insert("steady_l");
          if (cache_.count("held_fpscr(c)") && std::ranges::any_of(copy, [](const auto& p) {
                return p.second.text.find("held_fpscr(c)") != std::string::npos;
              }))
            cache_["held_fpscr(c)"] = true;
          keep_words();
          out_ += std::format(
              "  steady_l = loop_sure_passes(ctr_l, budget_l, floor_l);\n"
              "  if (steady_l == 0) goto {0}_{1:08X};\n"
              "  steady_l = ctr_l - steady_l;\n",
              name, start);
          // A base register whose accesses the test before the loop found
          // direct, and that the pass moves only by addi of itself, has the
          // host address of its guest address in a local of its own that
          // steps with it (hb_N): no sure pass takes the register past the
          // window, so the two agree at every access, and the host steps the
          // address instead of widening the 32-bit register before each
          // access, making the register's value only where it is read.
          std::vector<std::string> texts;
          for (size_t k = 0; k + 1 < copy.size(); ++k) texts.push_back(copy[k].second.text);
          // The first such base whose pass moves it counts the passes: the
          // edge tests where it stands against where the last sure pass
          // leaves it, and CTR and the budget, which nothing in the pass
          // reads, are left to the host to make from that where they are read.
          std::string edge = "c.ctr != steady_l";
          for (const uint32_t r : stepped_bases(copy)) {
            const std::string wide = std::format("direct_at(g_machine.ram, int64_t{{{}}} + ", gpr(r)),
                              held = std::format("hb_{}", r);
            used_.insert(held);
            cache_append(std::format("  {} = {}0);\n", held, wide), false, false);
            int64_t step = 0;
            for (size_t k = 0; k < texts.size(); ++k) {
              std::string& t = texts[k];
              for (size_t at; (at = t.find(wide)) != std::string::npos;)
                t.replace(at, wide.size(), "(" + held + " + ");
              const uint32_t w = p_.word(copy[k].first);
              if (f_opcd(w) == 14 && f_rd(w) == r && f_ra(w) == r && writes_field(t, gpr(r))) {
                step += static_cast<int32_t>(f_simm(w));
                t += std::format("  {} += {};\n", held, static_cast<int32_t>(f_simm(w)));
              }
            }
            if (step != 0 && edge.starts_with("c.ctr")) {
              used_.insert("hb_end");
              cache_append(std::format("  hb_end = {} + int64_t{{c.ctr - steady_l}} * {};\n", held, step),
                           false, false);
              edge = std::format("{} != hb_end", held);
            }
          }
          out_ += std::format("P_{:08X}:\n", start);
          loop_label_ = 'P';
          for (size_t k = 0; k < texts.size(); ++k) {
            append_hex8(out_, "  // ", p_.word(copy[k].first));
            out_ += '\n';
            cache_append(texts[k], false, false);
          }
          cache_append(
              std::format("  c.ctr -= 1;\n  chain_budget -= 1;\n  if ({}) goto {};\n", edge, label(start)),
              false, false);
          loop_label_ = name;
          cache_append(std::format("  goto {};\n", label(start)), false, false);
          cache_ = cache;
          single_ = single;
          view_ = view;
          pairs_ = pairs;
        };
        if (!held_loads_.empty()) {
          // The loads that stay put, read once where the copy that takes
          // them begins.
          if (!held_apart_.empty()) out_ += std::format("  if (!({})) goto F_{:08X};\n", held_apart_, start);
          for (const auto& [b, from] : held_loads_) {
            used_.insert(steady_local(b));
            cache_append(std::format("  {} = {};\n", steady_local(b),
                                     pair_read(f_psq_w(p_.word(b)) != 0,
                                               std::format("direct_at(g_machine.ram, int64_t{{{}}} + {})",
                                                           gpr(from.first), from.second))),
                         false, false);
          }
          if (!settled.empty()) {
            append_steady('S', settled);
            append_copy('S', settled);
          }
        }
        if (!joined.empty()) {
          out_ += std::format("  if (!({})) goto F_{:08X};\n", join_apart, start);
          append_steady('J', joined);
          append_copy('J', joined);
        }
        if ((held_loads_.empty() || settled.empty()) && joined.empty()) append_steady('F', fast);
        append_copy('F', fast);
        loop_label_ = 'W';
        held_loads_.clear();
        held_apart_.clear();
      }
      out_ += std::format("W_{:08X}:\n", start);
    }
    // Outside such a loop, holding guest registers in locals saves the host
    // little (its own value numbering keeps most of them in registers) and
    // costs it spills, so the block works on their fields, but for the base
    // registers above. The memory switches are read once: they are a byte,
    // which the host compiler must assume every guest store may change,
    // where it knows that a store into guest RAM leaves the RAM base and the
    // reservation flag alone.
    cache_append(piece.text, piece.raw, !loop);
    if (!loop && !held_bases_.empty()) {
      // A held base register that the instruction changed goes back to its
      // field at once: the later ways out of the block then write nothing.
      const std::string back = flush_code({});
      if (!back.empty()) out_ += "  " + back + "\n";
      for (auto& [field, dirty] : cache_) dirty = false;
    }
  }
  loop_head_ = 0;
  held_bases_.clear();
}

void RegionWriter::share_exit(size_t from, const std::string& label) {
  static constexpr std::string_view kStep = "if (!loop_step(budget_l, floor_l)) [[unlikely]] { ";
  const size_t step = out_.find(kStep, from);
  if (step == std::string::npos || out_.find(kStep, step + 1) != std::string::npos) return;
  const size_t inner = step + kStep.size(), close = out_.find(" }", inner);
  if (close == std::string::npos) return;
  // The write-back and the way out (a jump or a return), its last statement.
  const std::string_view budget = std::string_view(out_).substr(inner, close - inner);
  const size_t way = budget.rfind("; ");
  if (way == std::string_view::npos) return;
  const std::string flush(budget.substr(0, way + 2)), out(budget.substr(way + 2));
  // The end: the copy's last line, the same write-back and the jump on.
  const size_t last = out_.rfind("  { ");
  if (last < close || !out_.ends_with(" }\n")) return;
  const std::string_view end = std::string_view(out_).substr(last + 4, out_.size() - last - 7);
  if (!end.starts_with(flush) || !end.substr(flush.size()).starts_with("goto ")) return;
  const std::string on(end.substr(flush.size()));
  // What pays for the shared block: a floating-point register written back,
  // which the host keeps in another form than the write-back's (a float
  // beside the double it widens to, a pair beside its slots, an integer
  // beside its fctiwz image) and would otherwise convert on every pass.
  // Elsewhere the taken way's test cost about what the block saved.
  bool pays = false;
  for (size_t at = 0; !pays && at < flush.size();) {
    const size_t eq = flush.find(" = ", at), semi = flush.find(';', eq);
    if (eq == std::string::npos || semi == std::string::npos) break;
    const std::string local = flush.substr(eq + 3, semi - eq - 3);
    at = semi + 2;
    pays = local.starts_with("ps") || local.starts_with("fs") || local.find("vp_") != std::string::npos;
  }
  if (!pays) return;
  // The way in: the branch back's condition, on whose way the budget's test
  // lies, taken again there (false at the end). Its value before the
  // comparison with 0 where that is all it compares.
  const size_t cond = out_.rfind("  if (", step - 3);
  if (cond == std::string::npos || out_.compare(step - 6, 6, ") {\n  ") != 0 ||
      out_.find('\n', cond) != step - 3)
    return;
  std::string taken = out_.substr(cond + 6, step - 6 - cond - 6);
  if (taken.ends_with(" != 0")) {
    const std::string value = taken.substr(0, taken.size() - 5);
    if (std::ranges::all_of(value, identifier_char)) {
      taken = value;
    } else if (value.starts_with("(") && value.ends_with(")")) {
      int depth = 0;
      size_t k = 0;
      while (k < value.size() && (depth += value[k] == '(' ? 1 : value[k] == ')' ? -1 : 0) != 0) ++k;
      if (k + 1 == value.size()) taken = value.substr(1, value.size() - 2);
    }
  }
  out_.replace(last, std::string::npos,
               std::format("{}:\n  {{ {}if (taken_way({})) {} {} }}\n", label, flush, taken, out, on));
  out_.replace(inner, close - inner, std::format("goto {};", label));
}

namespace {

// The scalar floating-point kinds, which stand together in the table's order
// from FpArith to Mcrfs: emit_float writes them all.
constexpr bool scalar_float_kind(Kind kind) { return kind >= Kind::FpArith && kind <= Kind::Mcrfs; }

}  // namespace

// A counted loop: one block that ends in a branch back to its start, either
// a bdnz or a branch on a compare of a register that moves by a constant
// stride a pass with a bound that stays put (a compare instruction, or an
// addic. counting to 0), and writes no SPR. Where an
// access takes a base that the block moves by a constant stride a pass, or
// leaves alone, plus an offset known to lie in a range (an addi, an update
// form, an mr, an add of such values, a byte or halfword loaded, a mask or
// a multiple of one; or no base), the bytes each base register's accesses
// cover over all the passes are known when the loop starts: one test there
// that they all lie in direct memory (and, for the quantized accesses, that
// their GQR and HID2 give the float type, which nothing in the loop may
// change) lets the loop run those accesses without their tests; the others
// (a base loaded in the loop) keep theirs. The test, written on the fields,
// or empty when the loop is not such a loop or no access qualifies.
std::string RegionWriter::loop_hoist(uint32_t start, uint32_t end, std::set<uint32_t>& covered,
                                     Rebased& rebased, Rebased& steady, std::string& apart,
                                     KeptWords& kept) const {
  kept.clear();
  const uint32_t last = end - 4;
  const uint32_t bw = p_.word(last);
  const InstrDef* bd = decode(bw);
  if (bd == nullptr || bd->kind != Kind::BranchCond || f_lk(bw) != 0 || branch_info(bw, last).target != start)
    return "";
  const uint32_t bo = f_bo(bw);
  // bdnz, or a branch on a CR bit alone.
  const bool counted = (bo & 0x04) == 0 && (bo & 0x02) == 0 && (bo & 0x10) != 0;
  const bool on_compare = (bo & 0x04) != 0 && (bo & 0x10) == 0;
  if (!counted && !on_compare) return "";
  // The copy without tests leaves through a jump to the next block's label.
  if (!p_.is_block_start(end) || (leaf_ ? end > leaf_end_ : !s_.contains(end))) return "";
  // A register's value: its value at the loop's start plus an offset from lo
  // to hi (reg -1: the offset alone; -2: not known), every offset congruent
  // to lo modulo 4 when `fixed_low`. Offsets are integers that equal the
  // guest's 32-bit value modulo 2^32; a value without a register from 0 up
  // to below 2^31 is the guest's value itself (`plain`).
  struct Value {
    int reg = -2;
    int64_t lo = 0, hi = 0;
    bool fixed_low = true;
  };
  constexpr int64_t kBig = int64_t{1} << 31;
  constexpr int64_t kNear = int64_t{1} << 24;
  auto known = [](int reg, int64_t lo, int64_t hi, bool fixed_low) {
    return lo < -kBig || hi > kBig ? Value{} : Value{reg, lo, hi, fixed_low};
  };
  auto plain = [](const Value& v) { return v.reg == -1 && v.lo >= 0 && v.hi < kBig; };
  auto sum = [&known](const Value& x, const Value& y) {
    if (x.reg == -2 || y.reg == -2 || (x.reg >= 0 && y.reg >= 0)) return Value{};
    return known(std::max(x.reg, y.reg), x.lo + y.lo, x.hi + y.hi, x.fixed_low && y.fixed_low);
  };
  auto exactly = [](int64_t k) { return Value{-1, k, k, true}; };
  std::array<Value, 32> val;
  for (int r = 0; r < 32; ++r) val[r] = {r, 0, 0, true};
  struct Range {
    int reg;
    bool store, quantized;
    int64_t lo, hi;
    uint32_t at;
  };
  std::vector<Range> ranges;
  Rebased from_start, fixed;
  size_t accesses = 0;
  std::set<uint32_t> load_gqrs, store_gqrs;
  // The last compare into the CR field the branch reads: its two values.
  const uint32_t field = f_bi(bw) / 4;
  struct Compared {
    bool valid = false, is_signed = false;
    Value a, b;
  } compared;
  // The registers that some instruction of the pass leaves other than the
  // pass found them, even where a later one puts them back.
  std::array<bool, 32> moved{};
  auto note_moved = [&val, &moved] {
    for (int r = 0; r < 32; ++r) moved[r] = moved[r] || val[r].reg != r || val[r].lo != 0 || val[r].hi != 0;
  };
  for (uint32_t a = start; a < last; a += 4) {
    note_moved();
    if (!p_.has_text(a) || f_opcd(p_.word(a)) == 0) continue;
    const uint32_t w = p_.word(a);
    const InstrDef* d = decode(w);
    if (d == nullptr) return "";
    const uint32_t rd = f_rd(w), ra = f_ra(w), rb = f_rb(w);
    // A record form writes CR0 (CR1 for floating point).
    if (field <= 1 && (((d->flags & kRecordBit) && f_rc(w)) || (d->flags & kAlwaysRecord)))
      compared.valid = false;
    std::vector<uint32_t> written;
    switch (d->kind) {
      case Kind::Integer: {
        const int64_t imm = f_opcd(w) == 15 ? int64_t{static_cast<int32_t>(f_simm(w))} * 65536
                                            : int64_t{static_cast<int32_t>(f_simm(w))};
        if (f_opcd(w) == 14 || f_opcd(w) == 15) {
          val[rd] = sum(ra == 0 ? exactly(0) : val[ra], exactly(imm));
          continue;
        }
        if (d->name == "or" && f_rd(w) == f_rb(w) && !f_rc(w)) {
          val[ra] = val[rd];
          continue;
        }
        if (d->name == "add" && !f_oe(w)) {
          val[rd] = sum(val[ra], val[rb]);
          continue;
        }
        if (d->name == "mulli" && plain(val[ra]) && imm >= 0) {
          const Value v = val[ra];
          val[rd] = known(-1, v.lo * imm, v.hi * imm, v.fixed_low || imm % 4 == 0);
          continue;
        }
        written.push_back(d->dst == Dst::RD ? rd : ra);
        break;
      }
      case Kind::RotateMask:
        if (d->name == "rlwinm") {
          // rotl(rS, sh) & M lies from 0 up to M; from a plain value that
          // the shift does not wrap, a shift of its range.
          const uint32_t mask = rotate_mask(f_mb(w), f_me(w)), sh = f_rb(w);
          const Value v = val[rd];
          const bool low_zero = (mask & 3) == 0;
          if (plain(v) && (v.hi << sh) < (int64_t{1} << 32) &&
              ((std::bit_ceil(static_cast<uint64_t>(v.hi << sh) + 1) - 1) & ~uint64_t{mask} &
               ~((uint64_t{1} << sh) - 1)) == 0)
            val[ra] = known(-1, v.lo << sh, v.hi << sh, v.fixed_low || sh >= 2 || low_zero);
          else
            val[ra] = mask < kBig ? Value{-1, 0, mask, low_zero} : Value{};
          continue;
        }
        written.push_back(ra);
        break;
      case Kind::Carrying:
        // addic and addic. move rD by a constant (the carry goes to XER as
        // written); addic. also compares the sum with 0 into CR0, signed,
        // as a counter that ends its loop does.
        if (f_opcd(w) == 12 || f_opcd(w) == 13) {
          val[rd] = sum(val[ra], exactly(static_cast<int32_t>(f_simm(w))));
          if (f_opcd(w) == 13 && field == 0) compared = {true, true, val[rd], exactly(0)};
          continue;
        }
        [[fallthrough]];
      case Kind::RotateInsert:
        written.push_back(d->dst == Dst::RD ? rd : ra);
        break;
      case Kind::Load:
      case Kind::Store:
      case Kind::FpLoad:
      case Kind::FpStore:
      case Kind::PsqLoad:
      case Kind::PsqStore: {
        const Value from = d->a == Src::RA0 && ra == 0 ? exactly(0) : val[ra];
        const Value base = (d->flags & kIndexed) ? sum(from, val[rb]) : from;
        const bool quantized = d->kind == Kind::PsqLoad || d->kind == Kind::PsqStore;
        const int64_t disp = static_cast<int32_t>((d->flags & kIndexed) ? 0u
                                                  : quantized           ? f_psq_d(w)
                                                                        : f_simm(w));
        const bool store = d->kind == Kind::Store || d->kind == Kind::FpStore || d->kind == Kind::PsqStore;
        ++accesses;
        // The quantized accesses' direct path takes eight bytes whatever
        // they move, from an aligned address.
        if (base.reg != -2 && (!quantized || (base.fixed_low && ((base.lo + disp) & 3) == 0)))
          ranges.push_back(
              {base.reg, store, quantized, base.lo + disp, base.hi + disp + (quantized ? 8 : d->size), a});
        // An exact offset from a register that still holds what the pass
        // found in it. Small, so that the register's own value stays inside
        // 32 bits wherever the test found the access's: their 64-bit sum is
        // the guest address.
        if (const int64_t k = base.lo + disp;
            base.reg >= 0 && base.lo == base.hi && k > -kNear && k < kNear) {
          // Or, for an access through a copy of it (an mr or addi of it),
          // from the register as it stands there, moved by a known small
          // step since the pass began: the copy is then left to the way out.
          const Value& now = val[static_cast<uint32_t>(base.reg)];
          if (now.reg == base.reg && now.lo == now.hi &&
              (now.lo == 0 || static_cast<uint32_t>(base.reg) != ra) && now.lo > -kNear && now.lo < kNear &&
              k - now.lo > -kNear && k - now.lo < kNear)
            from_start[a] = {static_cast<uint32_t>(base.reg), k - now.lo};
          // A pair load at a fixed offset from a register the loop may
          // leave alone: the same bytes every pass.
          if (d->kind == Kind::PsqLoad && !(d->flags & (kUpdate | kIndexed)))
            fixed[a] = {static_cast<uint32_t>(base.reg), k};
        }
        if (d->flags & kUpdate) val[ra] = sum(base, exactly(disp));
        if (d->kind == Kind::Load) {
          const bool is_signed = (d->flags & kSigned) != 0;
          const bool narrow = (d->size == 1 || d->size == 2) && !(d->flags & kByteReverse);
          const int64_t most = d->size == 1 ? 0xFF : 0xFFFF;
          val[rd] = !narrow     ? Value{}
                    : is_signed ? Value{-1, -(most + 1) / 2, most / 2, false}
                                : Value{-1, 0, most, false};
        }
        break;
      }
      case Kind::Compare:
        if (f_crfd(w) == field) {
          const Src bsrc = d->b;
          compared = {true, (d->flags & kSigned) != 0, val[ra],
                      bsrc == Src::RB     ? val[rb]
                      : bsrc == Src::SIMM ? exactly(static_cast<int32_t>(f_simm(w)))
                                          : exactly(f_uimm(w))};
        }
        break;
      case Kind::Mfcr:
      case Kind::Mfmsr:
      case Kind::Mftb:
      case Kind::Mfsr:
      case Kind::Mfsrin:
        written.push_back(rd);
        break;
      case Kind::Mfspr:
        if (spr_lvalue(f_spr(w)).empty()) return "";
        written.push_back(rd);
        break;
      case Kind::CrLogical:
      case Kind::Mcrf:
      case Kind::Mtcrf:
      case Kind::Mcrxr:
      case Kind::Mcrfs:
      case Kind::FpCompare:
      case Kind::PsCompare:
        compared.valid = false;
        break;
      case Kind::Sync:
      case Kind::NoCode:
      case Kind::PsArith:
      case Kind::PsEstimate:
      case Kind::Trap:
        break;
      default:
        // The scalar floating-point kinds write no GPR either; the rest are
        // moves to SPRs and MSR, reservations, strings, cache blocks, branches.
        if (scalar_float_kind(d->kind)) break;
        return "";
    }
    for (uint32_t r : written) val[r] = {};
  }
  note_moved();
  // A register's stride: its value at the end of a pass less the start's,
  // when that is one known offset.
  auto stride_of = [&val](int reg, int64_t& s) {
    const Value& v = val[reg];
    if (v.reg != reg || v.lo != v.hi || v.lo < INT32_MIN || v.lo > INT32_MAX) return false;
    s = v.lo;
    return true;
  };
  // The passes: CTR's count, or those of the compare and the branch.
  std::string passes = "c.ctr";
  if (on_compare) {
    const uint32_t bit = f_bi(bw) % 4;
    const bool if_true = (bo & 0x08) != 0;
    static constexpr std::string_view kWhile[2][3] = {{"Ge", "Le", "Ne"}, {"Lt", "Gt", ""}};
    const std::string_view form = bit < 3 ? kWhile[if_true][bit] : "";
    const Compared& k = compared;
    int64_t step = 0, bound_step = 0;
    if (form.empty() || !k.valid || k.a.reg < 0 || k.a.lo != k.a.hi || !stride_of(k.a.reg, step) ||
        step == 0 || k.b.reg == -2 || k.b.lo != k.b.hi ||
        (k.b.reg >= 0 && (!stride_of(k.b.reg, bound_step) || bound_step != 0)))
      return "";
    auto value_at_start = [](const Value& v) {
      const uint32_t offset = static_cast<uint32_t>(v.lo);
      if (v.reg < 0) return hex(offset);
      return offset == 0 ? gpr(static_cast<uint32_t>(v.reg))
                         : std::format("{} + {}", gpr(static_cast<uint32_t>(v.reg)), hex(offset));
    };
    passes = std::format("loop_passes({}, {}, {}, kWhile{}{})", value_at_start(k.a), value_at_start(k.b),
                         step, form, form == "Ne" || k.is_signed ? "" : "U");
  }
  // Each base register must come back moved by its stride, and the
  // quantized accesses' keep their alignment.
  std::map<int, int64_t> stride;
  std::erase_if(ranges, [&](const Range& r) {
    if (r.reg < 0) return false;
    int64_t s = 0;
    if (!stride_of(r.reg, s) || (r.quantized && (s & 3) != 0)) return true;
    stride[r.reg] = s;
    return false;
  });
  if (ranges.empty()) return "";
  for (const Range& r : ranges) {
    covered.insert(r.at);
    if (r.quantized) (r.store ? store_gqrs : load_gqrs).insert(f_psq_i(p_.word(r.at)));
  }
  // One range a base register and kind of access.
  std::map<std::tuple<int, bool>, std::pair<int64_t, int64_t>> spans;
  for (const Range& r : ranges) {
    auto [it, fresh] = spans.try_emplace({r.reg, r.store}, r.lo, r.hi);
    if (!fresh) it->second = {std::min(it->second.first, r.lo), std::max(it->second.second, r.hi)};
  }
  // For join_twins: each span over a pass, its base's stride and the passes.
  hoist_spans_.clear();
  for (const auto& [key, span] : spans) {
    const auto& [reg, store] = key;
    hoist_spans_.push_back({reg, store, span.first, span.second, reg < 0 ? 0 : stride[reg]});
  }
  hoist_passes_ = passes;
  hoist_all_ = ranges.size() == accesses;
  std::string test = on_compare ? passes + " != 0" : "";
  auto also = [&test](const std::string& t) { test += (test.empty() ? "" : " && ") + t; };
  for (const auto& [key, span] : spans) {
    const auto& [reg, store] = key;
    if (span.first < INT32_MIN || span.second > INT32_MAX) return "";
    also(std::format("loop_range_below(fastmem_flags.{}_end<uint8_t>(), {}, {}, {}, {}, {})",
                     store ? "store" : "load", reg < 0 ? std::string("0u") : gpr(static_cast<uint32_t>(reg)),
                     span.first, span.second, reg < 0 ? 0 : stride[reg], passes));
  }
  std::set<int> aligned;
  for (const Range& r : ranges) {
    if (r.quantized && r.reg >= 0 && aligned.insert(r.reg).second)
      also(std::format("({} & 3u) == 0", gpr(static_cast<uint32_t>(r.reg))));
  }
  for (uint32_t i : load_gqrs) also(std::format("psq_float_load_open(c.hid2, c.gqr[{}], fastmem_flags)", i));
  for (uint32_t i : store_gqrs)
    also(std::format("psq_float_store_open(c.hid2, c.gqr[{}], fastmem_flags, c.reserve_valid)", i));
  rebased.clear();
  for (const auto& [at, from] : from_start) {
    if (covered.count(at)) rebased.emplace(at, from);
  }
  // The pair loads whose bytes stay put and that no store of the loop can
  // reach, when every access of the loop is one the test covers (the slow
  // path of another may write anywhere): the bytes each base register's
  // such loads take, apart from those of each store's range over all the
  // passes.
  steady.clear();
  apart.clear();
  if (ranges.size() != accesses) return test;
  // The words stored at a place that stays put: through a register no
  // instruction of the loop writes. Through that register, every other
  // access that reaches such a word must be a word store or load of just
  // its bytes, which the word's local then serves; through another (or
  // none), it must lie apart from the word over all the passes.
  auto word_access = [this](const Range& r) {
    const InstrDef* d = decode(p_.word(r.at));
    return !r.quantized && r.hi - r.lo == 4 && d->size == 4 && !(d->flags & kUpdate) &&
           (r.store ? d->kind == Kind::Store || d->kind == Kind::FpStore
                    : d->kind == Kind::Load || d->kind == Kind::FpLoad);
  };
  std::set<std::pair<int, int64_t>> words;
  for (const Range& r : ranges) {
    if (r.store && word_access(r) && r.reg >= 0 && !moved[static_cast<uint32_t>(r.reg)])
      words.emplace(r.reg, r.lo);
  }
  // Or a double load of two such words, both kept (an integer made a
  // double through memory), which reads both locals.
  auto double_access = [this](const Range& r) {
    const InstrDef* d = decode(p_.word(r.at));
    return !r.quantized && !r.store && r.hi - r.lo == 8 && d->kind == Kind::FpLoad && d->size == 8 &&
           !(d->flags & kUpdate);
  };
  for (bool refused = true; refused;) {
    refused = false;
    std::erase_if(words, [&](const std::pair<int, int64_t>& word) {
      const auto& [reg, k] = word;
      const bool alone = std::ranges::all_of(ranges, [&](const Range& r) {
        return r.reg != reg || r.hi <= k || k + 4 <= r.lo || (r.lo == k && word_access(r)) ||
               (double_access(r) && words.count({reg, r.lo}) && words.count({reg, r.lo + 4}));
      });
      refused = refused || !alone;
      return !alone;
    });
  }
  std::string kept_apart;
  for (const auto& [reg, k] : words) {
    for (const Range& r : ranges) {
      if (r.reg == reg && r.lo == k) kept.emplace(r.at, std::pair{static_cast<uint32_t>(reg), k});
    }
    for (const auto& [key, span] : spans) {
      const auto& [base, store] = key;
      if (base == reg) continue;
      kept_apart +=
          std::format(" && loop_apart({}, {}, {}, {}, {}, {}, {}, {})", gpr(static_cast<uint32_t>(reg)), k,
                      k + 4, base < 0 ? std::string("0u") : gpr(static_cast<uint32_t>(base)), span.first,
                      span.second, base < 0 ? 0 : stride[base], passes);
    }
  }
  test += kept_apart;
  std::map<uint32_t, std::pair<int64_t, int64_t>> held;
  for (const auto& [at, from] : fixed) {
    const auto moves = stride.find(static_cast<int>(from.first));
    if (!covered.count(at) || moves == stride.end() || moves->second != 0) continue;
    steady.emplace(at, from);
    auto [it, fresh] = held.try_emplace(from.first, from.second, from.second + 8);
    if (!fresh)
      it->second = {std::min(it->second.first, from.second), std::max(it->second.second, from.second + 8)};
  }
  for (const auto& [reg, span] : held) {
    for (const auto& [key, stored] : spans) {
      const auto& [base, store] = key;
      if (!store) continue;
      apart += std::format("{}loop_apart({}, {}, {}, {}, {}, {}, {}, {})", apart.empty() ? "" : " && ",
                           gpr(reg), span.first, span.second,
                           base < 0 ? std::string("0u") : gpr(static_cast<uint32_t>(base)), stored.first,
                           stored.second, base < 0 ? 0 : stride[base], passes);
    }
  }
  return test;
}

// A two-lane row's expression with its operands A, B and C written as va,
// vb and vc; `used` gets the operands it names, each with its register.
std::string lanes_operands(std::string_view lanes, uint32_t fa, uint32_t fb, uint32_t fc,
                           std::vector<std::pair<char, uint32_t>>& used) {
  const std::pair<std::string_view, uint32_t> operands[] = {{"A", fa}, {"B", fb}, {"C", fc}};
  std::string expr(lanes);
  for (const auto& [name, r] : operands) {
    if (!names(lanes, name)) continue;
    const char slot = static_cast<char>(std::tolower(name[0]));
    used.emplace_back(slot, r);
    std::string with;
    for (size_t i = 0; i < expr.size(); ++i) {
      const bool alone = expr[i] == name[0] && (i == 0 || !identifier_char(expr[i - 1])) &&
                         (i + 1 == expr.size() || !identifier_char(expr[i + 1]));
      with += alone ? std::format("v{}", slot) : std::string(1, expr[i]);
    }
    expr = with;
  }
  return expr;
}

// Runs of paired-single loads, stores and two-lane operations, each next
// run doing what the one before did to the next pair of each base (its
// accesses eight bytes on, the same registers and operations), the two
// separated only by integer arithmetic: the copy without access tests
// then works on both runs' pairs at once, as the halves of QuadF values,
// at the place of the second run. Each pair's arithmetic is its own, lane
// for lane; the registers end with what the second run gave them.
//
// Joined, the second run's accesses come before those of the first run
// that follow their twins. That keeps the memory the loop leaves where no
// such access of one run is a store reaching the bytes of the other's:
// through the same base the offsets tell, through two bases the test
// before the copy (`apart`) that the one's loads and the other's stores
// take bytes apart over all the passes.
bool RegionWriter::join_twins(uint32_t end, const std::set<uint32_t>& covered, const Rebased& rebased,
                              std::vector<std::pair<uint32_t, Piece>>& copy, std::string& apart) const {
  apart.clear();
  if (!hoist_all_) return false;
  struct Run {
    std::vector<size_t> at;   // indices into `copy`
    bool quiet_after = true;  // only integer arithmetic up to the next run
  };
  std::vector<Run> runs;
  bool open = false;
  for (size_t k = 0; k < copy.size(); ++k) {
    const uint32_t a = copy[k].first;
    if (a + 4 >= end) break;  // the branch back
    const InstrDef* d = decode(p_.word(a));
    if (d == nullptr) return false;
    const bool member = d->kind == Kind::PsqLoad || d->kind == Kind::PsqStore || d->kind == Kind::PsArith;
    if (member) {
      if (!open) runs.emplace_back();
      runs.back().at.push_back(k);
      open = true;
      continue;
    }
    open = false;
    const bool quiet = (d->kind == Kind::Integer || d->kind == Kind::RotateMask ||
                        d->kind == Kind::Carrying || d->kind == Kind::RotateInsert) &&
                       copy[k].second.text.find("goto ") == std::string::npos &&
                       copy[k].second.text.find("return;") == std::string::npos;
    if (!runs.empty() && !quiet) runs.back().quiet_after = false;
  }
  // A run that repeats the same rows (a loop unrolled without integer
  // arithmetic between its pairs) is as many runs, one each repeat.
  auto same_rows = [&](size_t x, size_t y) {
    const uint32_t wx = p_.word(copy[x].first), wy = p_.word(copy[y].first);
    const InstrDef* d = decode(wx);
    return d == decode(wy) && (d->kind != Kind::PsArith || wx == wy);
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::vector<size_t> at = runs[r].at;
    for (size_t period = 1; period <= at.size() / 2; ++period) {
      if (at.size() % period != 0) continue;
      bool repeats = true;
      for (size_t i = period; i < at.size() && repeats; ++i) repeats = same_rows(at[i], at[i - period]);
      if (!repeats) continue;
      std::vector<Run> parts(at.size() / period);
      for (size_t i = 0; i < at.size(); ++i) parts[i / period].at.push_back(at[i]);
      parts.back().quiet_after = runs[r].quiet_after;
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(r));
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(r), parts.begin(), parts.end());
      r += parts.size() - 1;
      break;
    }
  }
  // The bytes of a pair access from its base as the pass found it.
  auto place = [&](size_t k, uint32_t& reg, int64_t& offset) {
    const auto it = rebased.find(copy[k].first);
    if (it == rebased.end() || !covered.count(copy[k].first)) return false;
    reg = it->second.first;
    offset = it->second.second;
    return true;
  };
  auto span_of = [this](int reg, bool store) -> const HoistSpan* {
    for (const HoistSpan& h : hoist_spans_) {
      if (h.reg == reg && h.store == store) return &h;
    }
    return nullptr;
  };
  std::set<std::pair<uint32_t, uint32_t>> tested;  // (load base, store base)
  bool joined = false;
  for (size_t r = 0; r + 1 < runs.size(); ++r) {
    const Run &first = runs[r], &second = runs[r + 1];
    if (!first.quiet_after || first.at.size() != second.at.size()) continue;
    const size_t n = first.at.size();
    // Each instruction and its twin, and the registers the first run writes.
    std::set<uint32_t> written_first;
    bool twins = true;
    std::vector<std::pair<uint32_t, int64_t>> places(2 * n);
    for (size_t i = 0; i < n && twins; ++i) {
      const uint32_t wa = p_.word(copy[first.at[i]].first), wb = p_.word(copy[second.at[i]].first);
      const InstrDef* d = decode(wa);
      if (d != decode(wb)) {
        twins = false;
        break;
      }
      if (d->kind == Kind::PsArith) {
        twins = wa == wb && !lanes_expr(*d).empty() && f_rc(wa) == 0;
        written_first.insert(f_rd(wa));
        continue;
      }
      // A pair access: both singles, a float GQR, through the base alone.
      if ((d->flags & (kUpdate | kIndexed)) || f_psq_w(wa) != 0 || f_rd(wa) != f_rd(wb) ||
          f_psq_i(wa) != f_psq_i(wb) || !place(first.at[i], places[i].first, places[i].second) ||
          !place(second.at[i], places[n + i].first, places[n + i].second) ||
          places[i].first != places[n + i].first || places[n + i].second != places[i].second + 8) {
        twins = false;
        break;
      }
      if (d->kind == Kind::PsqLoad) written_first.insert(f_rd(wa));
    }
    // The accesses' registers hold the same between the runs (their
    // places are from each register as it stands), so the joined accesses
    // may take the first run's places where the second run stands.
    for (size_t k = first.at.back() + 1; k < second.at.front() && twins; ++k) {
      const uint32_t w = p_.word(copy[k].first);
      const InstrDef* d = decode(w);
      const uint32_t written = d->dst == Dst::RD ? f_rd(w) : d->dst == Dst::RA ? f_ra(w) : 32;
      for (size_t i = 0; i < 2 * n && twins; ++i) {
        const Kind kind = decode(p_.word(copy[(i < n ? first : second).at[i % n]].first))->kind;
        if (kind != Kind::PsArith && places[i].first == written) twins = false;
      }
    }
    if (!twins) continue;
    // A register either run reads before it writes it must be one the first
    // run leaves alone, so that both runs read the same pair.
    std::set<uint32_t> written;
    for (size_t i = 0; i < n && twins; ++i) {
      const uint32_t w = p_.word(copy[first.at[i]].first);
      const InstrDef* d = decode(w);
      std::vector<uint32_t> reads;
      if (d->kind == Kind::PsArith) {
        std::vector<std::pair<char, uint32_t>> used;
        lanes_operands(lanes_expr(*d), f_ra(w), f_rb(w), f_frc(w), used);
        for (const auto& [slot, reg] : used) reads.push_back(reg);
      } else if (d->kind == Kind::PsqStore) {
        reads.push_back(f_rd(w));
      }
      for (uint32_t reg : reads) {
        if (!written.count(reg) && written_first.count(reg)) twins = false;
      }
      if (d->kind != Kind::PsqStore) written.insert(f_rd(w));
    }
    // The first run's access i against the second's j < i, where one stores.
    std::set<std::pair<uint32_t, uint32_t>> tests;
    for (size_t j = 0; j < n && twins; ++j) {
      for (size_t i = j + 1; i < n && twins; ++i) {
        const Kind ki = decode(p_.word(copy[first.at[i]].first))->kind;
        const Kind kj = decode(p_.word(copy[second.at[j]].first))->kind;
        if (ki == Kind::PsArith || kj == Kind::PsArith || (ki == Kind::PsqLoad && kj == Kind::PsqLoad))
          continue;
        const auto& [ri, oi] = places[i];
        const auto& [rj, oj] = places[n + j];
        if (ri == rj)
          twins = oi + 8 <= oj || oj + 8 <= oi;
        else if (ki == Kind::PsqStore && kj == Kind::PsqStore)
          twins = false;  // two stores through two bases: not worth a test
        else
          tests.insert(ki == Kind::PsqLoad ? std::pair{ri, rj} : std::pair{rj, ri});
      }
    }
    if (!twins) continue;
    // Write the joined runs where the second ends.
    std::string text = "  {\n";
    std::set<uint32_t> quads;
    auto value = [&quads](uint32_t reg) {
      return quads.count(reg) ? std::format("q_{}", reg)
                              : std::format("both(@PR@pair(float({}), float({})))", fpr0(reg), fpr1(reg));
    };
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = copy[first.at[i]].first, w = p_.word(a);
      const InstrDef* d = decode(w);
      const uint32_t fd = f_rd(w);
      if (d->kind == Kind::PsArith) {
        std::vector<std::pair<char, uint32_t>> used;
        const std::string expr = lanes_operands(lanes_expr(*d), f_ra(w), f_rb(w), f_frc(w), used);
        text += "    {\n";
        for (const auto& [slot, reg] : used)
          text += std::format("      const QuadF v{} = {};\n", slot, value(reg));
        text += std::format("      {}q_{} = {};\n    }}\n", quads.count(fd) ? "" : "@D@", fd, expr);
      } else {
        const std::string at = std::format("direct_at(g_machine.ram, int64_t{{{}}} + {})",
                                           gpr(places[i].first), places[i].second);
        if (d->kind == Kind::PsqLoad) {
          text += std::format("    {}q_{} = quad_from({});\n", quads.count(fd) ? "" : "@D@", fd, at);
        } else {
          const bool computed =
              arithmetic_value(a, fd) && arithmetic_value(copy[second.at[i]].first, fd) && quads.count(fd);
          text += std::format("    {}({}, {});\n", computed ? "put_computed_quad_at" : "put_float_quad_at",
                              at, value(fd));
        }
      }
      if (d->kind != Kind::PsqStore) quads.insert(fd);
    }
    for (uint32_t reg : quads) text += std::format("    @PW:{}:second_of(q_{})@\n", reg, reg);
    text += "  }\n";
    // Declare each quad where it is first written.
    for (size_t at; (at = text.find("@D@")) != std::string::npos;) text.replace(at, 3, "QuadF ");
    for (size_t i = 0; i < n; ++i) {
      copy[first.at[i]].second.text.clear();
      copy[second.at[i]].second.text.clear();
    }
    copy[second.at.back()].second.text = text;
    for (const auto& t : tests) tested.insert(t);
    joined = true;
    ++r;  // the second run is taken
  }
  if (!joined) return false;
  for (const auto& [load, store] : tested) {
    const HoistSpan* l = span_of(static_cast<int>(load), false);
    const HoistSpan* st = span_of(static_cast<int>(store), true);
    if (l == nullptr || st == nullptr) return false;
    apart += std::format("{}loop_apart({}, {}, {}, {}, {}, {}, {}, {}, {})", apart.empty() ? "" : " && ",
                         gpr(load), l->lo, l->hi, gpr(store), st->lo, st->hi, st->stride, hoist_passes_,
                         l->stride);
  }
  return true;
}

// A loop whose only writes of CR are compares into one field, and which
// leaves XER alone: the rest of CR and XER.SO then stay as the loop found
// them, so each compare sets CR from that base, derived once, and its result.
void RegionWriter::compares_on_base(std::vector<std::pair<uint32_t, Piece>>& pieces) const {
  static constexpr std::string_view kSet = "set_cr_field(c.cr, ";
  static constexpr std::string_view kSo = " | (c.xer >> 31));";
  int field = -1;
  for (const auto& [a, piece] : pieces) {
    const std::string& t = piece.text;
    CachedField f;
    size_t length = 0;
    for (size_t i = 0; (i = kFieldStarts.next(t, i)) < t.size(); ++i) {
      if (!match_field(t, i, f, length) || !written_at(t, i, i + length)) continue;
      if (f.field == "c.xer") return;
      if (f.field != "c.cr") continue;
      // Only set_cr_field(c.cr, F, compare_...(a, b) | (c.xer >> 31)); on one line.
      if (i + 6 < kSet.size() || t.compare(i + 6 - kSet.size(), kSet.size(), kSet) != 0) return;
      const size_t end = t.find('\n', i);
      const std::string_view rest = std::string_view(t).substr(i + 4, end - i - 4);
      if (!rest.starts_with(", ") || !rest.substr(3).starts_with(", compare_") || !rest.ends_with(kSo))
        return;
      const int fd = rest[2] - '0';
      if (field >= 0 && fd != field) return;
      field = fd;
    }
  }
  if (field < 0) return;
  const std::string from = std::format("{}{}, ", kSet, field);
  for (auto& [a, piece] : pieces) {
    std::string& t = piece.text;
    for (size_t at; (at = t.find(from)) != std::string::npos;) {
      const size_t so = t.find(kSo, at);
      const std::string value = t.substr(at + from.size(), so - at - from.size());
      t.replace(at, so + kSo.size() - at,
                std::format("c.cr = loop_cr_base({}u) | ({} << {}u);", field, value, 28 - 4 * field));
    }
  }
}

std::vector<uint32_t> RegionWriter::stepped_bases(const std::vector<std::pair<uint32_t, Piece>>& copy) const {
  std::vector<uint32_t> bases;
  for (uint32_t r = 1; r < 32; ++r) {
    const std::string field = gpr(r), wide = std::format("direct_at(g_machine.ram, int64_t{{{}}} + ", field);
    bool direct = false, stepped = false, other = false;
    for (size_t k = 0; k + 1 < copy.size() && !other; ++k) {
      const std::string& t = copy[k].second.text;
      direct = direct || t.find(wide) != std::string::npos;
      if (!writes_field(t, field)) continue;
      const uint32_t w = p_.word(copy[k].first);
      const bool step = f_opcd(w) == 14 && f_rd(w) == r && f_ra(w) == r;
      stepped = stepped || step;
      other = other || !step;
    }
    if (direct && stepped && !other) bases.push_back(r);
  }
  return bases;
}

// An instruction's text without the marks of its slow paths and reloads.
std::string strip_marks(std::string_view t) {
  static constexpr std::string_view kErased[] = {"@SLOW@ ", "@RELOAD@", "@MEMORY@", "@F@", "@E@", "@PR@"};
  std::string s;
  s.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    const size_t at = std::min(t.find('@', i), t.size());
    s += t.substr(i, at - i);
    if (at == t.size()) break;
    const std::string_view rest = t.substr(at);
    const auto erased =
        std::ranges::find_if(kErased, [&rest](std::string_view m) { return rest.starts_with(m); });
    if (erased != std::end(kErased)) {
      i = at + erased->size();
    } else if (rest.starts_with("@RESUME:")) {
      i = at + rest.find('@', 1) + 1;
    } else if (rest.starts_with("@PW:")) {
      // A pair written whole: its two slots, on the fields.
      const size_t colon = rest.find(':', 4), close = rest.find('@', colon);
      const std::string_view reg = rest.substr(4, colon - 4),
                             value = rest.substr(colon + 1, close - colon - 1);
      s += std::format("c.ps0[{0}] = slot0({1}); c.ps1[{0}] = slot1({1});", reg, value);
      i = at + close + 1;
    } else if (rest.starts_with("@IN@")) {
      // Off the loops that hold state in locals, fctiwz goes to its helper.
      s += "_call";
      i = at + 4;
    } else {
      s += '@';
      i = at + 1;
    }
  }
  return s;
}

// What may begin a mark (@F@, @E@, @K<n>@ ...), a field, `float(`, `goto `
// or `return;`.
constexpr CharSet kMarkOrField("@cfghl");
// With only the memory switches and the RAM base held, what may begin a mark,
// `fastmem_flags` or `g_machine.ram`: any other field is copied as it stands.
constexpr CharSet kMarkOrSwitches("@fg");
constexpr CharSet kMarkOrExit("@gr");

void RegionWriter::cache_append(std::string_view text, bool raw, bool switches_only) {
  auto strip = strip_marks;
  if (raw) {
    // Locals written back first; the instruction then works on the fields,
    // and what it mentions is read again at its next use. A call may change
    // anything, so then every local is.
    out_ += flush_code({});
    for (auto& [field, dirty] : cache_) dirty = false;
    const bool call = calls_out(text);
    std::string s = strip(text);
    if (call) {
      cache_.clear();
      single_.clear();
      pairs_.clear();
    } else {
      CachedField f;
      size_t length = 0;
      for (size_t i = 0; (i = kFieldStarts.next(s, i)) < s.size(); ++i) {
        if (match_field(s, i, f, length)) {
          cache_.erase(f.field);
          single_.erase(f.field);
          uint32_t reg = 0, slot = 0;
          if (paired_field(f.field, reg, slot)) {
            // The other slot's local holds nothing of the pair.
            cache_.erase(std::format("c.ps{}[{}]", 1 - slot, reg));
            pairs_.erase(reg);
          }
        }
      }
    }
    out_ += s;
    return;
  }
  std::string body;
  std::set<std::string> written;
  std::string loads;
  CachedField f;
  // Without a way out or a slow path inside the instruction, a field whose
  // first mention sets it is not read first.
  const bool straight = text.find("@SLOW@") == std::string_view::npos &&
                        text.find("return;") == std::string_view::npos &&
                        text.find("goto ") == std::string_view::npos;
  // After a helper that may change any register, singles are read again as
  // doubles: they go back to their double locals first.
  if (text.find("@RELOAD@") != std::string_view::npos) {
    for (const std::string& field : single_)
      loads += std::format("{} = {}; ", local_of(field), held_local(field, single_));
    single_.clear();
    for (uint32_t reg : pairs_)
      loads += std::format("ps0_{0} = slot0({1}); ps1_{0} = slot1({1}); ", reg, pair_local(reg));
    pairs_.clear();
  }
  // A slot of a held pair that the instruction writes by itself: the pair
  // goes to its two float locals first (the instruction reads its operands
  // before it writes, so its reads may take them from there).
  if (!pairs_.empty()) {
    for (size_t i = 0; (i = kFieldStarts.next(text, i)) < text.size(); ++i) {
      size_t length = 0;
      uint32_t reg = 0, slot = 0;
      if (!match_field(text, i, f, length) || !paired_field(f.field, reg, slot) || !pairs_.count(reg))
        continue;
      if (!written_at(text, i, i + length)) continue;
      loads += std::format("fs0_{0} = slot0({1}); fs1_{0} = slot1({1}); ", reg, pair_local(reg));
      for (uint32_t k = 0; k < 2; ++k) {
        const std::string field = std::format("c.ps{}[{}]", k, reg);
        single_.insert(field);
        used_.insert(single_local(local_of(field)));
      }
      pairs_.erase(reg);
    }
  }
  // A paired-single slot written with a single (the @F@ mark before its
  // field) moves to its float local from there on; @K<n>@ in the body marks
  // where, for the write-backs on the ways out that follow.
  const std::set<std::string> singles_before = single_;
  const std::set<uint32_t> pairs_before = pairs_;
  std::vector<std::pair<std::string, bool>> moves;
  std::vector<uint32_t> pair_writes;  // @Q<n>@: register n's pair written here
  bool single_write = false;
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    if (begins(text.substr(i), "@F@")) {
      single_write = true;
      i += 3;
      continue;
    }
    // A whole pair written (@PW:N:value@), or read (@PR@ before the pair of
    // the register's two singles).
    if (begins(text.substr(i), "@PW:")) {
      const size_t colon = text.find(':', i + 4), close = text.find('@', colon);
      const uint32_t reg = static_cast<uint32_t>(std::stoul(std::string(text.substr(i + 4, colon - i - 4))));
      const std::string_view value = text.substr(colon + 1, close - colon - 1);
      i = close + 1;
      if (switches_only) {
        body += std::format("c.ps0[{0}] = slot0({1}); c.ps1[{0}] = slot1({1});", reg, value);
        continue;
      }
      body += std::format("{} = {};@Q{}@", pair_local(reg), value, pair_writes.size());
      pair_writes.push_back(reg);
      used_.insert(pair_local(reg));
      for (uint32_t k = 0; k < 2; ++k) {
        const std::string field = std::format("c.ps{}[{}]", k, reg);
        if (cache_.try_emplace(field, false).second) used_.insert(local_of(field));
        written.insert(field);
        single_.erase(field);
      }
      pairs_.insert(reg);
      continue;
    }
    if (begins(text.substr(i), "@PR@")) {
      i += 4;
      constexpr std::string_view kPair = "pair(float(c.ps0[";
      const std::string_view rest = text.substr(i);
      if (!switches_only && begins(rest, kPair)) {
        const size_t close = rest.find(']');
        const uint32_t reg = static_cast<uint32_t>(std::stoul(std::string(rest.substr(kPair.size()))));
        const std::string whole = std::format("pair(float(c.ps0[{0}]), float(c.ps1[{0}]))", reg);
        if (close != std::string_view::npos && begins(rest, whole) && pairs_.count(reg)) {
          body += pair_local(reg);
          i += whole.size();
        }
      }
      continue;
    }
    const bool as_single = std::exchange(single_write, false);
    // @E@: a read the callee takes as a float or as a double, whichever the
    // slot is held in.
    if (begins(text.substr(i), "@E@")) {
      i += 3;
      if (!switches_only && match_field(text, i, f, length) && single_.count(f.field) &&
          cache_.count(f.field)) {
        body += single_local(f.local);
        i += length;
      }
      continue;
    }
    // A read of one slot of a held pair: its lane.
    if (!switches_only && begins(text.substr(i), "float(") && match_field(text, i + 6, f, length) &&
        text.compare(i + 6 + length, 1, ")") == 0 && !pair_lane(f.field, pairs_).empty()) {
      body += pair_lane(f.field, pairs_);
      i += 6 + length + 1;
      continue;
    }
    if (!switches_only && match_field(text, i, f, length) && !pair_lane(f.field, pairs_).empty()) {
      body += std::format("double({})", pair_lane(f.field, pairs_));
      i += length;
      continue;
    }
    // A read of a slot's single: its float local while that holds it.
    if (!switches_only && begins(text.substr(i), "float(") && match_field(text, i + 6, f, length) &&
        text.compare(i + 6 + length, 1, ")") == 0 && (single_.count(f.field) || view_.count(f.field)) &&
        cache_.count(f.field)) {
      body += single_local(f.local);
      i += 6 + length + 1;
      continue;
    }
    if (match_field(text, i, f, length) && (!switches_only || f.field == "fastmem_flags" ||
                                            f.field == "g_machine.ram" || held_bases_.count(f.field))) {
      const bool write = written_at(text, i, i + length);
      if (!cache_.count(f.field)) {
        cache_[f.field] = false;
        size_t k = i + length;
        while (k < text.size() && text[k] == ' ') ++k;
        const bool set = write && k < text.size() && text[k] == '=';
        if (!(straight && set)) loads += std::format("{} = {}; ", f.local, f.field);
        used_.insert(f.local);
      }
      if (write) written.insert(f.field);
      if (paired_local(f.local) && write && as_single != (single_.count(f.field) != 0)) {
        body += std::format("@K{}@", moves.size());
        moves.emplace_back(f.field, as_single);
        if (as_single) {
          single_.insert(f.field);
          used_.insert(single_local(f.local));
        } else {
          single_.erase(f.field);
        }
      }
      if (paired_local(f.local) && single_.count(f.field))
        body += write ? single_local(f.local) : std::format("double({})", single_local(f.local));
      else
        body += f.local;
      i += length;
    } else {
      // Up to the next mark or field.
      const size_t next =
          (switches_only && held_bases_.empty() ? kMarkOrSwitches : kMarkOrField).next(text, i + 1);
      body += text.substr(i, next - i);
      i = next;
    }
  }
  // Every way out of the instruction and every slow path writes back what
  // has changed so far; after a slow path what it may change is read again.
  std::set<std::string> singles = singles_before;
  std::set<uint32_t> pairs = pairs_before;
  std::string flush = flush_code(written, singles, pairs);
  // The slow memory paths change no guest register (a store may drop the
  // reservation, a device may change the memory switches).
  std::string reload_memory;
  for (const char* field : {"c.reserve_valid", "fastmem_flags", "g_machine.ram",
                            "load_limit<uint8_t>(fastmem_flags)", "load_limit<uint16_t>(fastmem_flags)",
                            "load_limit<uint32_t>(fastmem_flags)", "load_limit<uint64_t>(fastmem_flags)"}) {
    if (cache_.count(field)) reload_memory += std::format("{} = {}; ", local_of(field), field);
  }
  // The loop head reads every slot into its double local.
  auto widen = [&singles, &pairs] {
    std::string code;
    for (const std::string& field : singles)
      code += std::format("{} = {}; ", local_of(field), held_local(field, singles));
    for (uint32_t reg : pairs)
      code += std::format("ps0_{0} = slot0({1}); ps1_{0} = slot1({1}); ", reg, pair_local(reg));
    return code;
  };
  // The reads come first, then the body with its marks resolved, straight
  // into the output.
  if (!loads.empty()) {
    out_ += "  ";
    out_ += loads;
    out_ += '\n';
  }
  std::string& result = out_;
  // Only loops go on in the entry copy and take fctiwz in place; ordinary
  // blocks keep their slow paths and the helper.
  const bool resumes = loop_head_ != 0 && body.find("@RESUME:") != std::string::npos;
  for (size_t i = 0; i < body.size();) {
    const std::string_view rest = std::string_view(body).substr(i);
    if (begins(rest, "@K")) {
      const size_t close = rest.find('@', 2);
      const auto& [field, to_single] = moves[std::stoul(std::string(rest.substr(2, close - 2)))];
      if (to_single)
        singles.insert(field);
      else
        singles.erase(field);
      flush = flush_code(written, singles, pairs);
      i += close + 1;
    } else if (begins(rest, "@Q")) {
      const size_t close = rest.find('@', 2);
      const uint32_t reg = pair_writes[std::stoul(std::string(rest.substr(2, close - 2)))];
      pairs.insert(reg);
      singles.erase(std::format("c.ps0[{}]", reg));
      singles.erase(std::format("c.ps1[{}]", reg));
      flush = flush_code(written, singles, pairs);
      i += close + 1;
    } else if (begins(rest, "@SLOW@ ")) {
      result += flush;
      i += 7;
    } else if (begins(rest, "@RELOAD@")) {
      result += reload_code(singles, pairs);
      i += 8;
    } else if (begins(rest, "@MEMORY@")) {
      // In a loop everything is read again from the fields just written
      // back: then no value has to live across the call, which leaves the
      // host's registers to the loop's fast path. A slow path that goes on
      // in the entry copy reads nothing again.
      if (!resumes) result += loop_head_ != 0 ? reload_code(singles, pairs) : reload_memory;
      i += 8;
    } else if (begins(rest, "@IN@")) {
      result += loop_head_ != 0 ? "_inline" : "_call";
      i += 4;
    } else if (begins(rest, "@RESUME:")) {
      // Everything was written back before the slow path, which may have
      // changed the fields since: no write-back on the way.
      const size_t close = rest.find('@', 8);
      if (resumes) result += rest.substr(8, close - 8);
      i += close + 1;
    } else if (begins(rest, "goto ") && (i == 0 || !identifier_char(body[i - 1]))) {
      const size_t semi = rest.find(';');
      const std::string_view target = rest.substr(5, semi - 5);
      if (loop_head_ != 0 && target == label(loop_head_)) {
        const std::string back = widen();
        result += back.empty() ? std::format("goto {}_{:08X};", loop_label_, loop_head_)
                               : std::format("{{ {}goto {}_{:08X}; }}", back, loop_label_, loop_head_);
      } else {
        result += flush.empty() ? std::string(rest.substr(0, semi + 1))
                                : "{ " + flush + std::string(rest.substr(0, semi + 1)) + " }";
      }
      i += semi + 1;
    } else if (begins(rest, "return;") && (i == 0 || !identifier_char(body[i - 1]))) {
      result += flush.empty() ? "return;" : "{ " + flush + "return; }";
      i += 7;
    } else {
      const size_t next = kMarkOrExit.next(body, i + 1);
      result += std::string_view(body).substr(i, next - i);
      i = next;
    }
  }
  for (const std::string& field : written) cache_[field] = true;
}

// The locals of write_cached that a function uses, declared at its top.
inline constexpr std::string_view kLocalsMark = "@LOCALS@\n";
std::string cached_locals(const std::set<std::string>& used) {
  std::string out;
  for (const std::string& local : used) {
    const char* type = local.starts_with("ps")                                ? "double"
                       : local.starts_with("fs")                              ? "float"
                       : local.starts_with("vp_") || local.starts_with("vi_") ? "PairF"
                       : local == "rsv_l" || local == "fm_l"                  ? "uint8_t"
                       : local == "ram_l"                                     ? "uint8_t*"
                       : local.starts_with("hb_")                             ? "uint8_t*"
                                                                              : "uint32_t";
    out += std::format("  {} {}{{}};\n", type, local);
  }
  return out;
}

void declare_locals(std::string& out, size_t from, const std::set<std::string>& used) {
  const size_t at = out.find(kLocalsMark, from);
  if (at != std::string::npos) out.replace(at, kLocalsMark.size(), cached_locals(used));
}

// A floating-point expression with its operands fa, fb and fc written as the
// registers' first slots.
std::string with_fp_operands(std::string_view expr, uint32_t fa, uint32_t fb, uint32_t fc) {
  std::string out;
  for (size_t i = 0; i < expr.size();) {
    const bool alone = (i == 0 || !identifier_char(expr[i - 1])) && i + 1 < expr.size() && expr[i] == 'f' &&
                       (i + 2 == expr.size() || !identifier_char(expr[i + 2]));
    const char r = alone ? expr[i + 1] : '\0';
    if (r == 'a' || r == 'b' || r == 'c') {
      out += fpr0(r == 'a' ? fa : r == 'b' ? fb : fc);
      i += 2;
    } else {
      out += expr[i++];
    }
  }
  return out;
}

// `expr` with its operands `a` and `b` written in.
std::string with_operands(std::string_view expr, const std::string& a, const std::string& b) {
  std::string out;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char ch = expr[i];
    const bool alone =
        (i == 0 || !identifier_char(expr[i - 1])) && (i + 1 == expr.size() || !identifier_char(expr[i + 1]));
    if (alone && ch == 'a')
      out += a;
    else if (alone && ch == 'b')
      out += b;
    else
      out += ch;
  }
  return out;
}

std::string RegionWriter::operand(Src src, uint32_t w) const {
  switch (src) {
    case Src::None:
      return "0u";
    case Src::RA:
      return gpr(f_ra(w));
    case Src::RA0:
      return f_ra(w) == 0 ? "0u" : gpr(f_ra(w));
    case Src::RS:
      return gpr(f_rd(w));
    case Src::RB:
      return gpr(f_rb(w));
    case Src::SIMM:
      return hex(f_simm(w));
    case Src::SIMM_HI:
      return hex(f_uimm(w) << 16);
    case Src::UIMM:
      return hex(f_uimm(w));
    case Src::UIMM_HI:
      return hex(f_uimm(w) << 16);
    case Src::SH:
      return std::format("{}u", f_rb(w));
  }
  return "0u";
}

std::string RegionWriter::effective_address(const InstrDef& d, uint32_t w) const {
  const std::string base = operand(d.a, w);
  const std::string offset = operand(d.b, w);
  if (base == "0u") return offset;
  if (offset == "0x00000000u") return base;
  return base + " + " + offset;
}

void RegionWriter::emit_integer(const InstrDef& d, uint32_t w) {
  const std::string dst = d.dst == Dst::RD ? gpr(f_rd(w)) : gpr(f_ra(w));
  const bool overflow = (d.flags & kOverflow) && f_oe(w);
  const bool records = (d.flags & kAlwaysRecord) || ((d.flags & kRecordBit) && f_rc(w));
  if (plain_ && d.kind == Kind::Integer && d.expr2.empty() && !(d.flags & kReadsCarry) && !overflow &&
      !records) {
    // One statement: the operands are fields and constants, read before dst is written.
    line(std::format("{} = {};", dst, with_operands(d.expr, operand(d.a, w), operand(d.b, w))));
    return;
  }
  line("{");
  line(std::format("  const uint32_t a = {};", operand(d.a, w)));
  if (d.b != Src::None) line(std::format("  const uint32_t b = {};", operand(d.b, w)));
  if (d.flags & kReadsCarry) line("  const uint32_t ca = carry(c.xer);");
  if (d.kind == Kind::Carrying) {
    line(std::format("  const uint64_t s = {};", d.expr));
    line("  const uint32_t r = static_cast<uint32_t>(s);");
    line(std::format("  {} = r;", dst));
    line("  set_carry(c.xer, static_cast<uint32_t>(s >> 32));");
  } else {
    line(std::format("  const uint32_t r = {};", d.expr));
    if (!d.expr2.empty()) line(std::format("  set_carry(c.xer, {});", d.expr2));
    line(std::format("  {} = r;", dst));
  }
  if (overflow) line(std::format("  set_overflow(c.xer, {});", overflow_expr(d)));
  record_if(d, w, "r");
  line("}");
}

bool RegionWriter::plain_access(const InstrDef& d, uint32_t w) {
  if (d.flags & kUpdate) return false;
  const uint32_t rd = f_rd(w);
  const std::string ea = effective_address(d, w);
  const bool rev = d.flags & kByteReverse;
  auto read = [&ea](uint32_t bits) { return std::format("guest_read{}({})", bits, ea); };
  switch (d.kind) {
    case Kind::Load: {
      std::string v = read(8 * d.size);
      if (d.size == 2 && (d.flags & kSigned))
        v = std::format("static_cast<uint32_t>(static_cast<int16_t>({}))", v);
      else if (rev)
        v = std::format("std::byteswap({})", v);
      line(std::format("{} = {};", gpr(rd), v));
      return true;
    }
    case Kind::Store: {
      std::string v = gpr(rd);
      if (d.size < 4) v = std::format("static_cast<uint{}_t>({})", 8 * d.size, v);
      if (rev) v = std::format("std::byteswap({})", v);
      line(std::format("guest_write{}({}, {});", 8 * d.size, ea, v));
      return true;
    }
    case Kind::FpLoad:
      if (d.flags & kSingle)
        line(std::format("{} = {} = std::bit_cast<float>({});", fpr1(rd), fpr0(rd), read(32)));
      else
        line(std::format("{} = from_bits({});", fpr0(rd), read(64)));
      return true;
    case Kind::FpStore:
      if (d.flags & kSingle)
        line(std::format("guest_write32({}, single_bits(float({})));", ea, fpr0(rd)));
      else if (d.flags & kIntWord)
        line(std::format("guest_write32({}, static_cast<uint32_t>(bits({})));", ea, fpr0(rd)));
      else
        line(std::format("guest_write64({}, bits({}));", ea, fpr0(rd)));
      return true;
    default:
      return false;
  }
}

void RegionWriter::emit_load_store(const InstrDef& d, uint32_t a, uint32_t w) {
  const bool fp = d.kind == Kind::FpLoad || d.kind == Kind::FpStore;
  if (fp) fp_check(a);  // before the address: a refused access touches nothing
  if (plain_ && plain_access(d, w)) return;
  const uint32_t rd = f_rd(w);
  const uint32_t ra = f_ra(w);
  line("{");
  line(std::format("  const uint32_t ea = {};", effective_address(d, w)));
  if (hoisted_ && d.kind != Kind::LoadMultiple && d.kind != Kind::StoreMultiple && !rebased_address(a)) {
    const std::string base = operand(d.a, w);
    direct_address(base == "0u" ? "0" : base,
                   d.b == Src::SIMM ? std::to_string(static_cast<int32_t>(f_simm(w))) : operand(d.b, w));
  }
  const bool rev = d.flags & kByteReverse;
  if (const auto kept = kept_.find(a); hoisted_ && kept != kept_.end()) {
    const auto& [reg, k] = kept->second;
    kept_local_ = kept_word_local(reg, k);
    used_.insert(kept_local_);
    if (d.size == 8) {
      kept_low_local_ = kept_word_local(reg, k + 4);
      used_.insert(kept_low_local_);
    }
  }
  switch (d.kind) {
    case Kind::Load: {
      std::string v;
      if (d.size == 1) {
        load_value("uint8_t");
        v = "static_cast<uint32_t>(v)";
      } else if (d.size == 2) {
        load_value("uint16_t");
        if (d.flags & kSigned)
          v = "static_cast<uint32_t>(static_cast<int16_t>(v))";
        else
          v = rev ? "static_cast<uint32_t>(std::byteswap(v))" : "static_cast<uint32_t>(v)";
      } else {
        load_value("uint32_t");
        v = rev ? "std::byteswap(v)" : "v";
      }
      line(std::format("  {} = {};", gpr(rd), v));
      break;
    }
    case Kind::Store: {
      std::string v = gpr(rd);
      std::string type = "uint32_t";
      if (d.size == 1) {
        type = "uint8_t";
        v = std::format("static_cast<uint8_t>({})", v);
      } else if (d.size == 2) {
        type = "uint16_t";
        v = std::format("static_cast<uint16_t>({})", v);
      }
      if (rev) v = std::format("std::byteswap({})", v);
      store_value(type, v);
      break;
    }
    // The multiple forms call the out-of-line accessors: one call per
    // register keeps a 20-register save or restore small.
    case Kind::LoadMultiple:
      for (uint32_t r = rd; r < 32; ++r)
        line(std::format("  {} = guest_read32(ea + {}u);", gpr(r), 4 * (r - rd)));
      break;
    case Kind::StoreMultiple:
      for (uint32_t r = rd; r < 32; ++r)
        line(std::format("  guest_write32(ea + {}u, {});", 4 * (r - rd), gpr(r)));
      break;
    case Kind::FpLoad:
      if (d.flags & kSingle) {
        load_value("uint32_t");
        line("  const float f = std::bit_cast<float>(v);");
        line(std::format("  @F@{} = f;", fpr0(rd)));
        line(std::format("  @F@{} = f;", fpr1(rd)));
      } else {
        load_value("uint64_t", reads_stored_words(a, w) ? "load_words_at" : "");
        line(std::format("  {} = from_bits(v);", fpr0(rd)));
      }
      break;
    case Kind::FpStore:
      if ((d.flags & kSingle) && arithmetic_value(a, rd))
        store_value("uint32_t", std::format("std::bit_cast<uint32_t>(float({}))", fpr0(rd)));
      else if ((d.flags & kSingle) && in_loop_ && !loop_fprs_.count(rd))
        store_value("uint32_t", std::format("steady_single_bits(float({}))", fpr0(rd)));
      else if (d.flags & kSingle)
        store_value("uint32_t", std::format("single_bits(float({}))", fpr0(rd)));
      else if ((d.flags & kIntWord) && caching_ && fpscr_kept_ && last_fp_writer(a, rd) != nullptr &&
               last_fp_writer(a, rd)->kind == Kind::FpConvert && last_fp_writer(a, rd)->expr == "true")
        store_value("uint32_t", integer_word(rd));  // fctiwz's, as fctiwz_word gave it
      else if (d.flags & kIntWord)
        store_value("uint32_t", std::format("static_cast<uint32_t>(bits({}))", fpr0(rd)));
      else
        store_value("uint64_t", std::format("bits({})", fpr0(rd)));
      break;
    case Kind::LoadReserve:
      load_value("uint32_t");
      line(std::format("  {} = v;", gpr(rd)));
      line("  c.reserve_addr = ea;");
      line("  c.reserve_valid = 1;");
      line("  reservation_stores(1);");
      break;
    case Kind::StoreCond:
      // Succeeds while the reservation holds the granule; clears it either way.
      line("  const bool held = c.reserve_valid != 0 && ((ea ^ c.reserve_addr) & ~31u) == 0;");
      line("  c.reserve_valid = 0;");
      line("  reservation_stores(0);");
      line("  if (held) {");
      store_value("uint32_t", gpr(rd));
      line("  }");
      line("  set_cr_field(c.cr, 0, (held ? 2u : 0u) | (c.xer >> 31));");
      break;
    case Kind::LoadString:
    case Kind::StoreString: {
      const std::string count =
          (d.flags & kIndexed) ? "c.xer & 0x7Fu" : std::format("{}u", f_nb(w) == 0 ? 32 : f_nb(w));
      const char* fn = d.kind == Kind::LoadString ? "load_string" : "store_string";
      line(std::format("  {}(c, {}, ea, {});", fn, rd, count));
      break;
    }
    default:
      break;
  }
  kept_local_.clear();
  kept_low_local_.clear();
  if (d.flags & kUpdate) line(std::format("  {} = ea;", gpr(ra)));
  line("}");
}

void RegionWriter::emit_float(const InstrDef& d, uint32_t a, uint32_t w) {
  fp_check(a);
  const uint32_t fd = f_rd(w), fa = f_ra(w), fb = f_rb(w), fc = f_frc(w);
  const bool both = d.flags & kBothSlots;
  auto write_result = [&](std::string_view value, std::string_view mark = "") {
    line(std::format("  {}{} = {};", mark, fpr0(fd), value));
    if (both) line(std::format("  {}{} = {};", mark, fpr1(fd), value));
  };
  if (plain_ && d.kind == Kind::FpArith && !((d.flags & kRecordBit) && f_rc(w))) {
    // One statement: the second slot takes the first's new value.
    const std::string single = rounded_single(d.expr, "single(");
    const std::string value = single.empty() ? with_fp_operands(d.expr, fa, fb, fc)
                                             : std::format("float({})", with_fp_operands(single, fa, fb, fc));
    line(std::format("{}{} = {};", both ? fpr1(fd) + " = " : "", fpr0(fd), value));
    return;
  }
  line("{");
  switch (d.kind) {
    case Kind::FpArith:
      // Only the operands the expression names.
      for (const auto& [name, r] : {std::pair{"fa", fa}, std::pair{"fb", fb}, std::pair{"fc", fc}}) {
        if (!names(d.expr, name)) continue;
        // A single-precision operand that the loop never writes, in its
        // copy without access tests, is read as the single it was found to
        // be: with both operands singles the host works on floats.
        if (fast_copy_ && !loop_fprs_.count(r) && !rounded_single(d.expr, "single(").empty()) {
          taken_singles_.insert(r);
          line(std::format("  const double {} = double(float({}));", name, fpr0(r)));
        } else {
          line(std::format("  const double {} = {};", name, fpr0(r)));
        }
      }
      if (const std::string single = rounded_single(d.expr, "single("); !single.empty()) {
        line(std::format("  const float r = float({});", single));
        write_result("r", "@F@");
      } else {
        line(std::format("  const double r = {};", d.expr));
        write_result("r");
      }
      break;
    case Kind::FpMadd:
      line("  double r;");
      line(std::format("  if (fmadd_inline(m, {}, {}, {}, {}, {}, {}, &r)) {{", fpr0(fa), fpr0(fc), fpr0(fb),
                       (d.flags & kSingle) ? "true" : "false", (d.flags & kSubtract) ? "true" : "false",
                       (d.flags & kNegate) ? "true" : "false"));
      write_result("r");
      line("  }");
      break;
    case Kind::FpEstimate:
      line("  double r;");
      line(std::format("  if ({}(m, {}, &r)) {{", d.expr, fpr0(fb)));
      write_result("r");
      line("  }");
      break;
    case Kind::FpConvert:
      line("  uint64_t r;");
      // fctiwz in place in its common case in loops that hold guest state
      // in locals (the @IN@ mark), elsewhere the helper, which keeps the
      // compile smaller. fctiw rounds by the FPSCR's mode.
      // In a loop the image is chosen as a word, so that a store of its low
      // word (stfiwx) takes the integer as it stands.
      if (d.expr == "true" && caching_ && fpscr_kept_) {
        // Never refused here: the register takes the image whole, and its
        // low word stands beside it for a store of it (fctiwz_word).
        unrefused_ = true;
        used_.insert(integer_word(fd));
        if (fpscr_held_) {
          // The image made from the word where it is read (fctiwz_image).
          const std::string zero = std::format("nz_{}", fd);
          used_.insert(zero);
          line(std::format("  {} = fctiwz_word_held(held_fpscr(c), @E@{}, {});", integer_word(fd), fpr0(fb),
                           zero));
          line(std::format("  {} = from_bits(fctiwz_image({}, {}));", fpr0(fd), integer_word(fd), zero));
        } else {
          line(std::format("  {} = fctiwz_word(m, @E@{}, &r);", integer_word(fd), fpr0(fb)));
          line(std::format("  {} = from_bits(r);", fpr0(fd)));
        }
      } else if (d.expr == "true" && caching_ && in_loop_) {
        line(std::format("  if (!fctiwz@IN@(m, @E@{}, &r)) r = bits({});", fpr0(fb), fpr0(fd)));
        line(std::format("  {} = from_bits(r);", fpr0(fd)));
      } else if (d.expr == "true" && caching_) {
        line(std::format("  if (fctiwz@IN@(m, @E@{}, &r)) {} = from_bits(r);", fpr0(fb), fpr0(fd)));
      } else {
        line(std::format("  if (exec_fctiw(m, {}, {}, &r)) {} = from_bits(r);", fpr0(fb), d.expr, fpr0(fd)));
      }
      break;
    case Kind::FpCompare:
      line(std::format("  set_cr_field(c.cr, {}, fp_compare({}, {}));", f_crfd(w), fpr0(fa), fpr0(fb)));
      break;
    case Kind::Mffs:
      line(std::format("  {} = from_bits(0xFFF8000000000000ull | c.fpscr);", fpr0(fd)));
      break;
    case Kind::Mtfsf: {
      const uint32_t fm = (w >> 17) & 0xFF;
      uint32_t mask = 0;
      for (int f = 0; f < 8; ++f) {
        if (fm & (0x80u >> f)) mask |= 0xF0000000u >> (4 * f);
      }
      line(std::format("  c.fpscr = (c.fpscr & {}) | (static_cast<uint32_t>(bits({})) & {});", hex(~mask),
                       fpr0(fb), hex(mask)));
      line("  fpscr_update_summary(m);");
      break;
    }
    case Kind::Mtfsfi: {
      const uint32_t shift = 28 - 4 * f_crfd(w);
      line(std::format("  c.fpscr = (c.fpscr & {}) | {};", hex(~(0xFu << shift)),
                       hex(((w >> 12) & 0xF) << shift)));
      line("  fpscr_update_summary(m);");
      break;
    }
    case Kind::Mtfsb: {
      const uint32_t mask = 0x80000000u >> f_rd(w);
      if (d.expr == "1")
        line(std::format("  c.fpscr |= {};", hex(mask)));
      else
        line(std::format("  c.fpscr &= {};", hex(~mask)));
      break;
    }
    case Kind::Mcrfs: {
      // The field's exception bits are cleared once copied (FEX and VX are summaries).
      const uint32_t shift = 28 - 4 * f_crfs(w);
      line(std::format("  set_cr_field(c.cr, {}, (c.fpscr >> {}) & 0xFu);", f_crfd(w), shift));
      line(std::format("  c.fpscr &= {};", hex(~(0x9FF80700u & (0xFu << shift)))));
      line("  fpscr_update_summary(m);");
      break;
    }
    default:
      break;
  }
  fp_record_if(d, w);
  line("}");
}

// A paired-single operation's two-lane form: the singles of the operand
// registers it names (A, B, C) as PairF, the operation, the lanes written.
void RegionWriter::emit_lanes(std::string_view lanes, uint32_t fd, uint32_t fa, uint32_t fb, uint32_t fc) {
  std::vector<std::pair<char, uint32_t>> used;
  std::string expr = lanes_operands(lanes, fa, fb, fc, used);
  for (const auto& [slot, r] : used)
    line(std::format("  const PairF v{} = @PR@pair(float({}), float({}));", slot, fpr0(r), fpr1(r)));
  // In a loop that writes C, its slot spread over both lanes takes one
  // pshufd into a register of its own; where C stays put, the compiler's
  // shuffle, which it moves out of the loop.
  if (in_loop_ && loop_fprs_.count(fc)) {
    for (const std::string_view slot : {"lane0(vc)", "lane1(vc)"}) {
      if (const size_t at = expr.find(slot); at != std::string::npos) expr.replace(at, 4, "spread");
    }
  }
  line(std::format("  const PairF d = {};", expr));
  line(std::format("  @PW:{}:d@", fd));
}

void RegionWriter::emit_paired(const InstrDef& d, uint32_t a, uint32_t w) {
  fp_check(a);
  const uint32_t fd = f_rd(w), fa = f_ra(w), fb = f_rb(w), fc = f_frc(w);
  line("{");
  switch (d.kind) {
    case Kind::PsArith: {
      // Every operand is read before the target is written; only the slots
      // the expressions name (as the double or its single, sa0 for a0). The
      // main copy and leaf functions take the two-lane form where the row
      // has one, the entry copy the scalar form, against which the forms
      // check holds it.
      const std::string_view lanes = plain_ ? std::string_view() : lanes_expr(d);
      // The end of two dot products: ps_merge00 of two sums across of a
      // register with itself takes the registers as the sums found them
      // (held in vp_sumN) and adds the two pairs of their slots at once.
      const auto self_sum = [&](uint32_t r) {
        uint32_t at = 0;
        const InstrDef* s = last_fp_writer(a, r, &at, 64);
        return s != nullptr && s->name == "ps_sum0" && f_ra(p_.word(at)) == f_rb(p_.word(at));
      };
      if (!lanes.empty() && d.name == "ps_merge00" && self_sum(fa) && self_sum(fb)) {
        line(std::format("  const PairF d = pair_sums00(vp_sum{}, vp_sum{});", fa, fb));
        line(std::format("  @PW:{}:d@", fd));
        break;
      }
      if (!lanes.empty()) {
        emit_lanes(lanes, fd, fa, fb, fc);
        if (d.name == "ps_sum0" && fa == fb) {
          used_.insert(std::format("vp_sum{}", fd));
          line(std::format("  vp_sum{} = va;", fd));
        }
        break;
      }
      const std::string both = std::format("{} {}", d.expr, d.expr2);
      const std::pair<std::string, std::string> slots[] = {{"a0", fpr0(fa)}, {"a1", fpr1(fa)},
                                                           {"b0", fpr0(fb)}, {"b1", fpr1(fb)},
                                                           {"c0", fpr0(fc)}, {"c1", fpr1(fc)}};
      for (const auto& [name, field] : slots) {
        const bool single = names(both, "s" + name);
        const bool whole = names(both, name);
        if (whole) line(std::format("  const double {} = {};", name, field));
        if (single) line(std::format("  const float s{} = float({});", name, whole ? name : field));
      }
      // A result rounded to single is written as the float it is.
      const std::string s0 = rounded_single(d.expr, "double("), s1 = rounded_single(d.expr2, "double(");
      line(s0.empty() ? std::format("  const double d0 = {};", d.expr)
                      : std::format("  const float d0 = {};", s0));
      line(s1.empty() ? std::format("  const double d1 = {};", d.expr2)
                      : std::format("  const float d1 = {};", s1));
      line(std::format("  {}{} = d0;", s0.empty() ? "" : "@F@", fpr0(fd)));
      line(std::format("  {}{} = d1;", s1.empty() ? "" : "@F@", fpr1(fd)));
      break;
    }
    case Kind::PsEstimate:
      line("  double r0, r1;");
      line(std::format("  if ({0}(m, {1}, &r0) && {0}(m, {2}, &r1)) {{", d.expr, fpr0(fb), fpr1(fb)));
      line(std::format("    {} = r0;", fpr0(fd)));
      line(std::format("    {} = r1;", fpr1(fd)));
      line("  }");
      break;
    case Kind::PsCompare: {
      const auto slot = d.expr == "0" ? fpr0 : fpr1;
      line(std::format("  set_cr_field(c.cr, {}, fp_compare(single({}), single({})));", f_crfd(w), slot(fa),
                       slot(fb)));
      break;
    }
    case Kind::PsqLoad:
    case Kind::PsqStore: {
      const bool indexed = d.flags & kIndexed;
      const std::string base = operand(d.a, w);
      const std::string ea = indexed ? std::format("{} + {}", base, gpr(f_rb(w)))
                                     : std::format("{} + {}", base, hex(f_psq_d(w)));
      const uint32_t wbit = indexed ? f_psqx_w(w) : f_psq_w(w);
      const uint32_t i = indexed ? f_psqx_i(w) : f_psq_i(w);
      const bool load = d.kind == Kind::PsqLoad;
      line(std::format("  const uint32_t ea = {};", ea));
      if (hoisted_ && !rebased_address(a))
        direct_address(base, indexed ? gpr(f_rb(w)) : std::to_string(static_cast<int32_t>(f_psq_d(w))));
      if (plain_ && !indexed) {
        // What the in-place forms' slow paths call, which also takes their
        // common case.
        line(std::format("  {}(m, {}, ea, {}, {}, {});", load ? "psq_load_quantized" : "psq_store_quantized",
                         fd, f_psq_w(w) ? "true" : "false", f_psq_i(w), hex(a)));
        line("  if (static_cast<uint32_t>(c.pending) != 0) return;");
      } else if (indexed) {
        // The indexed forms do not occur in the game: always the slow helper.
        line(std::format("  {}(m, {}, ea, {}, {}, true, {});", load ? "psq_load_slow" : "psq_store_slow", fd,
                         wbit ? "true" : "false", i, hex(a)));
        // An access that raised leaves rA of the update forms unchanged.
        line("  if (static_cast<uint32_t>(c.pending) != 0) return;");
      } else {
        // Floats in place; the other types, and whatever may raise, out of
        // line. The helpers touch no guest register but frD of a load, whose
        // elements come back by value, so the block's locals stay valid. A
        // load's elements are singles either way: held as floats up to the
        // register write, the host compiler sees that a paired-single
        // operation reading them needs no rounding.
        const char* wflag = wbit ? "true" : "false";
        const std::string gqr = std::format("c.gqr[{}]", i);
        // In a loop that holds guest state in locals, a slow path writes
        // rA of the update forms itself and goes on in the entry copy at
        // the next word: no local then changes off the fast path, and the
        // switches' tests stay the same values around the loop.
        const std::string resume = resume_label(a);
        const std::string update = (d.flags & kUpdate) ? std::format("{}u", f_ra(w)) : "kNoUpdate";
        const std::string resume_mark = resume.empty() ? "" : std::format("@RESUME:{}@", resume);
        if (hoisted_ && load) {
          line(std::format("  const PairF e = {};",
                           steady_.count(a) ? steady_local(a) : pair_read(wbit, "at")));
          line(std::format("  @PW:{}:e@", fd));
        } else if (hoisted_) {
          if (wbit && arithmetic_slot(a, fd, 0))
            line(std::format("  put_computed_float_at(at, float({}));", fpr0(fd)));
          else if (wbit)
            line(std::format("  put_float_pair_at(at, true, pair(float({}), 0.0f));", fpr0(fd)));
          else
            line(std::format("  {}@PR@pair(float({}), float({})));",
                             arithmetic_slot(a, fd, 0) && arithmetic_slot(a, fd, 1)
                                 ? "put_computed_pair_at(at, "
                                 : "put_float_pair_at(at, false, ",
                             fpr0(fd), fpr1(fd)));
        } else if (load) {
          // The register's pair written whole from either path.
          line("  PairF e;");
          if (psq_open_held_)
            line(std::format(
                "  if (loop_psq_load_open(c.hid2, {}, fastmem_flags) & psq_float_at(ea)) [[likely]] {{",
                gqr));
          else
            line(std::format("  if (psq_float_window(c.hid2, {}, fastmem_flags, ea)) [[likely]] {{", gqr));
          line(wbit ? "    e = pair_one_at(g_machine.ram, ea);" : "    e = pair_at(g_machine.ram, ea);");
          line("  } else {");
          line(std::format("    @SLOW@ const PsPair q = psq_load_pair(m, {}, ea, {}, {}, {}, {}); @MEMORY@",
                           fd, wflag, i, hex(a), update));
          line("    if (static_cast<uint32_t>(c.pending) != 0) return;");
          if (!resume.empty()) line("    " + resume_mark);
          line("    e = pair(q.first, q.second);");
          line("  }");
          line(std::format("  @PW:{}:e@", fd));
        } else {
          const std::string open =
              std::format("loop_psq_store_open(c.hid2, {}, fastmem_flags, c.reserve_valid)", gqr);
          if (wbit && psq_open_held_)
            line(std::format(
                "  if (!psq_store_float_if({}, g_machine.ram, ea, true, float({}), 0.0f)) [[unlikely]] {{",
                open, fpr0(fd)));
          else if (wbit)
            line(std::format(
                "  if (!psq_store_float(c.hid2, {}, fastmem_flags, g_machine.ram, c.reserve_valid, ea, true, "
                "float({}), 0.0f)) [[unlikely]] {{",
                gqr, fpr0(fd)));
          else if (psq_open_held_)
            line(
                std::format("  if (!psq_store_float_pair_if({}, g_machine.ram, ea, @PR@pair(float({}), "
                            "float({})))) [[unlikely]] {{",
                            open, fpr0(fd), fpr1(fd)));
          else
            line(std::format(
                "  if (!psq_store_float_pair(c.hid2, {}, fastmem_flags, g_machine.ram, c.reserve_valid, ea, "
                "@PR@pair(float({}), float({})))) [[unlikely]] {{",
                gqr, fpr0(fd), fpr1(fd)));
          line(std::format("    @SLOW@ psq_store_pair(m, {}, ea, {}, {}, {}, {}); @MEMORY@", fd, wflag, i,
                           hex(a), update));
          line("    if (static_cast<uint32_t>(c.pending) != 0) return;");
          if (!resume.empty()) line("    " + resume_mark);
          line("  }");
        }
      }
      if (d.flags & kUpdate) line(std::format("  {} = ea;", gpr(f_ra(w))));
      break;
    }
    default:
      break;
  }
  fp_record_if(d, w);
  line("}");
}

bool RegionWriter::reads_stored_words(uint32_t a, uint32_t w) const {
  if (f_opcd(w) != 50 && f_opcd(w) != 51) return false;  // lfd, lfdu
  const uint32_t base = f_ra(w), d = f_simm(w);
  bool low = false, high = false;
  for (uint32_t k = 1; k <= 8 && !p_.is_block_start(a - 4 * (k - 1)); ++k) {
    const uint32_t b = a - 4 * k;
    if (!p_.has_text(b)) break;
    const uint32_t x = p_.word(b);
    if (f_opcd(x) != 36 || f_ra(x) != base) continue;  // stw through the same base
    low = low || f_simm(x) == d;
    high = high || f_simm(x) == d + 4;
  }
  return low && high;
}

bool RegionWriter::arithmetic_value(uint32_t a, uint32_t fr) const {
  const InstrDef* d = last_fp_writer(a, fr);
  return d != nullptr && arithmetic_result(*d);
}

bool RegionWriter::arithmetic_slot(uint32_t a, uint32_t fr, uint32_t slot, int depth) const {
  uint32_t at = 0;
  const InstrDef* d = last_fp_writer(a, fr, &at, 64);
  if (d == nullptr) return false;
  if (arithmetic_result(*d)) return true;
  if (d->kind != Kind::PsArith || depth == 0) return false;
  const uint32_t x = p_.word(at);
  const std::string_view name = d->name;
  // ps_sum0 sums into slot 0 and passes C's slot 1 on; ps_sum1 the other way.
  if (name == "ps_sum0" || name == "ps_sum1") {
    const uint32_t sum = name == "ps_sum0" ? 0 : 1;
    return slot == sum || arithmetic_slot(at, f_frc(x), slot, depth - 1);
  }
  // ps_mergeXY: slot X of A as slot 0, slot Y of B as slot 1.
  if (name.starts_with("ps_merge")) {
    const uint32_t from = static_cast<uint32_t>(name[8 + slot] - '0');
    return arithmetic_slot(at, slot == 0 ? f_ra(x) : f_rb(x), from, depth - 1);
  }
  if (name == "ps_mr" || name == "ps_neg") return arithmetic_slot(at, f_rb(x), slot, depth - 1);
  return false;
}

const InstrDef* RegionWriter::last_fp_writer(uint32_t a, uint32_t fr, uint32_t* at, uint32_t reach) const {
  for (uint32_t k = 1; k <= reach && !p_.is_block_start(a - 4 * (k - 1)); ++k) {
    const uint32_t b = a - 4 * k;
    if (at != nullptr) *at = b;
    if (!p_.has_text(b)) return nullptr;
    const uint32_t x = p_.word(b);
    const InstrDef* d = decode(x);
    if (d == nullptr) return nullptr;
    switch (d->kind) {
      // What writes no floating-point register.
      case Kind::Integer:
      case Kind::Carrying:
      case Kind::Compare:
      case Kind::RotateMask:
      case Kind::RotateInsert:
      case Kind::Load:
      case Kind::Store:
      case Kind::FpStore:
      case Kind::PsqStore:
      case Kind::FpCompare:
      case Kind::PsCompare:
      case Kind::NoCode:
        continue;
      // What writes frD alone.
      case Kind::FpLoad:
      case Kind::FpArith:
      case Kind::FpMadd:
      case Kind::FpEstimate:
      case Kind::FpConvert:
      case Kind::PsArith:
      case Kind::PsEstimate:
      case Kind::PsqLoad:
        if (f_rd(x) == fr) return d;
        continue;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

std::string RegionWriter::resume_label(uint32_t a) const {
  const uint32_t next = a + 4;
  if (leaf_ || !caching_ || !s_.contains(next)) return "";
  if (p_.is_block_start(next)) return std::format("goto {};", label(next));
  // Entered at the next word, as the jump table enters it.
  if (parts_.empty()) parts_ = entry_parts();
  return std::format("{{ c.pc = {}; goto mid_block_{}; }}", hex(next), part_of(parts_, next));
}

// The branch condition of a bc-family word; sets decrements when CTR is lowered first.
std::string RegionWriter::condition(uint32_t w, bool& decrements) const {
  const uint32_t bo = f_bo(w);
  const uint32_t bi = f_bi(w);
  std::string cond;
  decrements = (bo & 0x04) == 0;
  if (decrements) cond = (bo & 0x02) ? "c.ctr == 0" : "c.ctr != 0";
  if ((bo & 0x10) == 0) {
    const std::string bit = std::format("(c.cr & {})", hex(0x80000000u >> bi));
    const std::string test = (bo & 0x08) ? bit + " != 0" : bit + " == 0";
    cond = cond.empty() ? test : "(" + cond + ") && " + test;
  }
  return cond;
}

// After a region call returned true: continue at the return point, or
// re-dispatch; a return point in the next region means leave.
void RegionWriter::region_call_tail(uint32_t ret) {
  if (s_.contains(ret)) {
    line(std::format("if (c.pc == {}) goto {};", hex(ret), label(ret)));
    line("goto dispatch;");
  } else {
    line("return;");
  }
}

std::string RegionWriter::nested_call(uint32_t target) const {
  const Span* t = p_.span_of(target);
  if (t == nullptr || (target & 3) != 0)
    return std::format("region_dispatch_helper(m, {}, kBase, kSize)", hex(target));
  return std::format("region_call(m, {}, {}, kBase, kSize)", hex(target), function_name(*t));
}

// The budgeted jump's store of `target` in `pc` and its step.
std::string RegionWriter::budgeted_to(uint32_t target) const {
  return std::format(
      "c.pc = {0};\n  if (!region_step(chain_budget, region_floor[kRegion], {0})) [[unlikely]] return;",
      hex(target));
}

void RegionWriter::transfer_to(uint32_t a, uint32_t target, bool link) {
  const uint32_t ret = a + 4;
  if (leaf_) {
    // Only branches inside the span: forward ones are plain jumps, backward
    // ones are loop edges that spend budget and may return at the loop head.
    if (target <= a) line(budgeted_to(target));
    line(std::format("goto {};", label(target)));
    return;
  }
  const bool here = s_.contains(target);
  if (!link) {
    if (here) {
      if (target <= a) line(budgeted_to(target));
      line(std::format("goto {};", label(target)));
    } else {
      line(std::format("c.pc = {};", hex(target)));
      line(std::format("if (!{}) [[unlikely]] return;", nested_call(target)));
      line("goto dispatch;");
    }
    return;
  }
  line(std::format("c.lr = {};", hex(ret)));
  if (p_.is_leaf(target)) {
    line(budgeted_to(target));
    line(std::format("{}();", leaf_name(target)));
    if (s_.contains(ret)) {
      line(std::format("if (c.pc != {}) [[unlikely]] return;", hex(ret)));
      line(std::format("goto {};", label(ret)));
    } else {
      line("return;");
    }
  } else if (here) {
    line(budgeted_to(target));
    line(std::format("goto {};", label(target)));
  } else {
    line(std::format("c.pc = {};", hex(target)));
    line(std::format("if (!{}) [[unlikely]] return;", nested_call(target)));
    region_call_tail(ret);
  }
}

// bclr / bcctr and their link forms, after the condition held.
void RegionWriter::computed(uint32_t a, bool from_ctr, bool link) {
  const std::string src = from_ctr ? "c.ctr" : "c.lr";
  const uint32_t ret = a + 4;
  // The entry copy's forms go on in the main copy at `pc` whenever they do
  // not leave: one call of the helper that takes the same steps.
  if (plain_ && !link) {
    line(std::format("return computed_step({}, kBase, kSize);", src));
    return;
  }
  if (plain_ && s_.contains(ret)) {
    line(std::format("return computed_call_step({}, {}, kBase, kSize);", src, hex(ret)));
    return;
  }
  line("{");
  if (leaf_) {
    // Only returns reach here in a leaf function; the caller tests `pc`.
    line("  c.pc = c.lr & ~3u;");
    line("  return;");
  } else if (!link && !from_ctr) {
    // The function's returns share the steps and its switch: a return is
    // then one jump, where each used to carry them all.
    const uint32_t function = p_.function_of(a);
    returns_.try_emplace(function, p_.known_returns(s_, a));
    line(hex8("  goto return_", function) + ";");
  } else if (!link) {
    return_steps(src, "  ");
    line("  goto dispatch;");
  } else {
    line(std::format("  const uint32_t n = {} & ~3u;", src));
    line(std::format("  c.lr = {};", hex(ret)));
    line("  c.pc = n;");
    line("  if (n - kBase < kSize && region_step(chain_budget, region_floor[kRegion], n)) goto dispatch;");
    line("  if (!region_dispatch_helper(m, n, kBase, kSize)) [[unlikely]] return;");
    if (s_.contains(ret)) {
      line(std::format("  if (c.pc == {}) goto {};", hex(ret), label(ret)));
      line("  goto dispatch;");
    } else {
      line("  return;");
    }
  }
  line("}");
}

void RegionWriter::emit_branch(const InstrDef& d, uint32_t a, uint32_t w) {
  const bool link = f_lk(w) != 0;
  if (d.kind == Kind::Branch) {
    const BranchInfo b = branch_info(w, a);
    transfer_to(a, b.target, link);
    return;
  }
  bool decrements = false;
  const std::string cond = condition(w, decrements);
  if (decrements) line("c.ctr -= 1;");
  if (!cond.empty()) line(std::format("if ({}) {{", cond));
  if (d.kind == Kind::BranchCond) {
    transfer_to(a, branch_info(w, a).target, link);
  } else {
    computed(a, d.kind == Kind::BranchCtr, link);
  }
  if (!cond.empty()) line("}");
}

void RegionWriter::write_instruction(uint32_t a) {
  const uint32_t w = p_.word(a);
  const InstrDef* d = decode(w);
  if (!d) {
    leave_unhandled(a, w);
    return;
  }
  if (d->kind == Kind::BranchLr && leaf_ && f_lk(w) == 0) {
    // A leaf's return, conditional or not: no budget, no entry-map byte.
    bool decrements = false;
    const std::string cond = condition(w, decrements);
    if (decrements) line("c.ctr -= 1;");
    if (!cond.empty()) line(std::format("if ({}) {{", cond));
    line("c.pc = c.lr & ~3u;");
    line("return;");
    if (!cond.empty()) line("}");
    return;
  }
  const uint32_t rd = f_rd(w), ra = f_ra(w), rb = f_rb(w);
  switch (d->kind) {
    case Kind::Unhandled:
      leave_unhandled(a, w);
      return;
    case Kind::NoCode:
      return;
    case Kind::Integer:
    case Kind::Carrying:
      emit_integer(*d, w);
      return;
    case Kind::Compare: {
      std::string fn = (d->flags & kSigned) ? "compare_signed" : "compare_unsigned";
      // A compare whose field a conditional branch back tests next: the
      // outcome that takes the branch is tried first, as the likely one, so
      // the way round the loop is the host's straight line. The entry copy,
      // built without optimisation, keeps the plain compare.
      const uint32_t next = a + 4;
      if (caching_ && p_.has_text(next)) {
        const uint32_t nw = p_.word(next);
        const InstrDef* nd = decode(nw);
        const BranchInfo b = branch_info(nw, next);
        const uint32_t bo = f_bo(nw), bi = f_bi(nw);
        if (nd != nullptr && nd->kind == Kind::BranchCond && !b.link && b.target <= next &&
            (bo & 0x04) != 0 && (bo & 0x10) == 0 && bi / 4 == f_crfd(w) && bi % 4 != 3)
          fn += std::format("_expect<{}u, {}>", 8u >> (bi % 4), (bo & 0x08) ? "true" : "false");
      }
      line(std::format("set_cr_field(c.cr, {}, {}({}, {}) | (c.xer >> 31));", f_crfd(w), fn, operand(d->a, w),
                       operand(d->b, w)));
      return;
    }
    case Kind::RotateMask:
    case Kind::RotateInsert: {
      const uint32_t mask = rotate_mask(f_mb(w), f_me(w));
      const std::string n = d->b == Src::RB ? std::format("{} & 31u", gpr(rb)) : std::format("{}u", rb);
      if (plain_ && d->kind == Kind::RotateMask && !(d->flags & kAlwaysRecord) &&
          !((d->flags & kRecordBit) && f_rc(w))) {
        line(std::format("{} = rotl32({}, {}) & {};", gpr(ra), gpr(rd), n, hex(mask)));
        return;
      }
      line("{");
      if (d->kind == Kind::RotateMask) {
        line(std::format("  const uint32_t r = rotl32({}, {}) & {};", gpr(rd), n, hex(mask)));
      } else {
        line(std::format("  const uint32_t r = (rotl32({}, {}) & {}) | ({} & {});", gpr(rd), n, hex(mask),
                         gpr(ra), hex(~mask)));
      }
      line(std::format("  {} = r;", gpr(ra)));
      record_if(*d, w, "r");
      line("}");
      return;
    }
    case Kind::CrLogical: {
      std::string expr;
      for (char ch : d->expr) {
        if (ch == 'a')
          expr += std::format("cr_bit(c.cr, {})", ra);
        else if (ch == 'b')
          expr += std::format("cr_bit(c.cr, {})", rb);
        else
          expr += ch;
      }
      line(std::format("set_cr_bit(c.cr, {}, ({}) & 1u);", rd, expr));
      return;
    }
    case Kind::Mcrf:
      line(std::format("set_cr_field(c.cr, {}, (c.cr >> {}) & 0xFu);", f_crfd(w), 28 - 4 * f_crfs(w)));
      return;
    case Kind::Mtcrf: {
      uint32_t mask = 0;
      for (int f = 0; f < 8; ++f) {
        if (f_fxm(w) & (0x80u >> f)) mask |= 0xF0000000u >> (4 * f);
      }
      line(std::format("c.cr = (c.cr & {}) | ({} & {});", hex(~mask), gpr(rd), hex(mask)));
      return;
    }
    case Kind::Mfcr:
      line(std::format("{} = c.cr;", gpr(rd)));
      return;
    case Kind::Mcrxr:
      line(std::format("set_cr_field(c.cr, {}, c.xer >> 28);", f_crfd(w)));
      line("c.xer &= 0x0FFFFFFFu;");
      return;
    case Kind::Mfspr:
    case Kind::Mtspr: {
      const std::string field = spr_lvalue(f_spr(w));
      if (field.empty()) {
        leave_unhandled(a, w);
      } else if (d->kind == Kind::Mfspr) {
        line(std::format("{} = {};", gpr(rd), field));
      } else {
        line(std::format("{} = {};", field, gpr(rd)));
      }
      return;
    }
    case Kind::Mftb:
      line(std::format("{} = exec_mftb(m, {}, {});", gpr(rd), f_spr(w), hex(a)));
      line("if (static_cast<uint32_t>(c.pending) != 0) return;");
      return;
    case Kind::Mfmsr:
      line(std::format("{} = c.msr;", gpr(rd)));
      return;
    case Kind::Mtmsr:
      line(std::format("c.msr = {};", gpr(rd)));
      fp_known_ = false;
      return;
    case Kind::Mfsr:
      line(std::format("{} = c.sr[{}];", gpr(rd), f_sr(w)));
      return;
    case Kind::Mtsr:
      line(std::format("c.sr[{}] = {};", f_sr(w), gpr(rd)));
      return;
    case Kind::Mfsrin:
      line(std::format("{} = c.sr[{} >> 28];", gpr(rd), gpr(rb)));
      return;
    case Kind::Mtsrin:
      line(std::format("c.sr[{} >> 28] = {};", gpr(rb), gpr(rd)));
      return;
    case Kind::Sync:
      line("exec_sync();");
      return;
    case Kind::Sc:
      line(std::format("exec_sc(m, {});", hex(a)));
      line("return;");
      return;
    case Kind::Rfi:
      line(std::format("exec_rfi(m, {});", hex(a)));
      line("return;");
      return;
    case Kind::Trap:
      line(std::format("if (trap_condition({}, {}, {})) {{", rd, operand(d->a, w), operand(d->b, w)));
      line(std::format("  raise_trap(m, 0x00020000u, {});", hex(a)));
      line("  return;");
      line("}");
      return;
    case Kind::Branch:
    case Kind::BranchCond:
    case Kind::BranchLr:
    case Kind::BranchCtr:
      emit_branch(*d, a, w);
      return;
    case Kind::Load:
    case Kind::Store:
    case Kind::LoadMultiple:
    case Kind::StoreMultiple:
    case Kind::FpLoad:
    case Kind::FpStore:
    case Kind::LoadReserve:
    case Kind::StoreCond:
    case Kind::LoadString:
    case Kind::StoreString:
      emit_load_store(*d, a, w);
      return;
    case Kind::DcbZero:
      line("{");
      line(std::format("  const uint32_t ea = ({}) & ~31u;", effective_address(*d, w)));
      line("  for (uint32_t k = 0; k < 32; k += 4) guest_write32(ea + k, 0);");
      line("}");
      return;
    case Kind::DcbzLocked:
      line(std::format("exec_dcbz_l(m, {}, {});", effective_address(*d, w), hex(a)));
      line("if (static_cast<uint32_t>(c.pending) != 0) return;");
      return;
    case Kind::FpArith:
    case Kind::FpMadd:
    case Kind::FpEstimate:
    case Kind::FpConvert:
    case Kind::FpCompare:
    case Kind::Mffs:
    case Kind::Mtfsf:
    case Kind::Mtfsfi:
    case Kind::Mtfsb:
    case Kind::Mcrfs:
      emit_float(*d, a, w);
      return;
    case Kind::PsArith:
    case Kind::PsEstimate:
    case Kind::PsCompare:
    case Kind::PsqLoad:
    case Kind::PsqStore:
      emit_paired(*d, a, w);
      return;
  }
}

// The entry copy's ways on, as its own function has them: a jump to a block
// start sets `pc` to it and a re-dispatch keeps `pc`, and both return true;
// a return returns false.
void append_entry_copy_exits(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const bool word_start = i == 0 || !identifier_char(text[i - 1]);
    if (word_start && begins(rest, "goto dispatch;")) {
      out += "return true;";
      i += 14;
    } else if (word_start && begins(rest, "goto L_") && rest.size() >= 16 && rest[15] == ';') {
      out += std::format("{{ c.pc = 0x{}u; return true; }}", rest.substr(7, 8));
      i += 16;
    } else if (word_start && begins(rest, "return;")) {
      out += "return false;";
      i += 7;
    } else {
      static constexpr CharSet kExits("gr");
      const size_t next = kExits.next(text, i + 1);
      out += text.substr(i, next - i);
      i = next;
    }
  }
}

template <typename LabelOf>
void RegionWriter::write_label_table(std::string_view name, uint32_t begin, uint32_t words,
                                     LabelOf label_of) {
  line(std::format("static void* const {}[{}] = {{", name, words));
  for (uint32_t i = 0; i < words; i += 4) {
    std::string row = "   ";
    for (uint32_t k = i; k < i + 4 && k < words; ++k) {
      row += " &&";
      row += label_of(begin + 4 * k);
      row += ',';
    }
    line(row);
  }
  line("};");
}

// A jump to a block start X where `pc` holds X already goes past the block's
// store of it, to its label B_X rather than L_X. The rule: the store writes
// X into a `pc` that holds X, so leaving it out leaves every field, global
// and guest byte as it was, and the block goes on the same. `pc` holds X
// - after a budgeted jump's `c.pc = X;` and its region_step, which writes
//   only the budget (and reads the region floors and the entry map);
// - after `if (c.pc == X)` (a region call's way back) and after
//   `if (c.pc != X) ... return;` (a leaf call's), whose body leaves;
// - in a return's switch, after `c.pc = n;`, at `case X`.
// Between the store or test and the jump there is at most the read of CR0
// back into its local, which leaves `pc` alone; a jump in any other shape
// (a forward branch from another block, whose `pc` is that block's start)
// keeps the store. The jump table still enters at the store: entering past
// it left the host compiler's code for the skinning benchmark 1.3% longer.
// The budgeted back edge of a loop and a function's call and return each
// store `pc` once where they stored it twice.
void skip_known_pc_stores(std::string& out, size_t from, const std::set<uint32_t>& stored) {
  if (stored.empty()) return;
  const auto address_at = [&out](size_t at, uint32_t& a) {
    const auto [ptr, ec] = std::from_chars(out.data() + at, out.data() + at + 8, a, 16);
    return ec == std::errc{} && ptr == out.data() + at + 8;
  };
  // The text before `at`, without the blanks and CR0 read that may precede a jump.
  const auto before = [&out, from](size_t at) {
    std::string_view head(out.data() + from, at - from);
    for (bool trimmed = true; trimmed;) {
      trimmed = false;
      while (!head.empty() && (head.back() == ' ' || head.back() == '\n')) {
        head.remove_suffix(1);
        trimmed = true;
      }
      const std::string read = std::format("{{ {}", kCr0Read);
      if (head.ends_with(read)) {
        head.remove_suffix(read.size());
        trimmed = true;
      }
    }
    return head;
  };
  const auto known = [&](size_t at, uint32_t a) {
    const std::string_view head = before(at);
    const std::string x = hex(a);
    if (head.ends_with(std::format("if (c.pc == {})", x))) return true;
    // The line before: a leaf call's test, or a budgeted jump's step after its store.
    const size_t line_at = head.rfind('\n');
    if (line_at == std::string_view::npos) return false;
    std::string_view last = head.substr(line_at + 1);
    while (last.starts_with(' ')) last.remove_prefix(1);
    // Each test's body leaves the function.
    const bool leaves = std::ranges::any_of(
        std::array<std::string_view, 4>{"return;", "return; }", "goto cr0_back;", "goto cr0_back; }"},
        [&last](std::string_view e) { return last.ends_with(e); });
    if (!leaves) return false;
    if (last.starts_with(std::format("if (c.pc != {}) [[unlikely]] ", x))) return true;
    if (!last.starts_with(
            std::format("if (!region_step(chain_budget, region_floor[kRegion], {})) [[unlikely]] ", x)))
      return false;
    std::string_view rest = head.substr(0, line_at);
    const size_t store_at = rest.rfind('\n');
    rest = store_at == std::string_view::npos ? rest : rest.substr(store_at + 1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    return rest == std::format("c.pc = {};", x);
  };
  std::string s;
  s.reserve(out.size() - from + 1024);
  size_t copied = from;
  for (size_t at = from; (at = out.find("L_", at)) != std::string::npos; at += 2) {
    uint32_t a = 0;
    if (at + 10 > out.size() || !address_at(at + 2, a) || !stored.contains(a)) continue;
    const bool jump = at >= from + 5 && out.compare(at - 5, 5, "goto ") == 0 &&
                      out.compare(at + 10, 1, ";") == 0 && known(at - 5, a);
    if (!jump) continue;
    s.append(out, copied, at - copied);
    s += "B_";
    copied = at + 2;
  }
  s.append(out, copied, std::string::npos);
  out.replace(from, std::string::npos, s);
}

// The body is written twice. The main copy has labels at block starts only,
// so that inside a block the host compiler sees straight-line code and may
// keep guest values in host registers from one instruction to the next. Its
// jump table sends every other word to a label that calls the entry copy,
// functions of their own (write_entry_function) with a label at every such
// word: an entry in the middle of a block (a return to the run loop after an
// exception or a hook, a computed jump to a word the analysis did not see)
// runs the rest of the block there and goes on in the main copy at the next
// block start.
void RegionWriter::write_function() {
  const uint32_t words = s_.words();
  const std::vector<uint32_t> parts = entry_parts();
  for (size_t k = 0; k + 1 < parts.size(); ++k)
    out_ += std::format("bool {}();\n", entry_function_name(s_, k));
  out_ += "\n";
  out_ += std::format("// Guest words {:08X}-{:08X}.\n", s_.base, s_.base + s_.size - 1);
  const size_t function_at = out_.size();
  out_ += std::format("void {}(Machine*) {{\n", function_name(s_));
  // Generated code works on the one Machine: at a fixed address the host
  // compiler reaches its fields without a register to hold the pointer. The
  // guest registers, which nearly every instruction touches, go through one
  // held in a register all the same (cpu_in_register).
  line("Machine* const m = &g_machine;");
  line(std::format("static constexpr uint32_t kBase = {};", hex(s_.base)));
  line(std::format("static constexpr uint32_t kSize = {};", hex(s_.size)));
  region_index_line();
  write_label_table("jump_table", s_.base, words, [&](uint32_t a) {
    return p_.is_block_start(a) ? label(a) : std::format("mid_block_{}", part_of(parts, a));
  });
  line("CpuState& c = cpu_in_register();");
  const size_t locals_at = out_.size();
  out_ += kLocalsMark;
  used_ = {"cr0_l"};
  const size_t body_at = out_.size();
  line(kCr0Read);
  line("if (region_depth == 0) chain_budget = 0x400;");
  out_ += "dispatch: {\n";
  line("const uint32_t idx = rotl32(c.pc - kBase, 30);");
  line(std::format("if (idx > {}u) return;", words - 1));
  line("goto *jump_table[idx];");
  out_ += "}\n";
  fp_elide_ = true;
  caching_ = true;
  cr0_held_ = true;
  cache_.clear();
  // Block by block; words without an instruction share the code that follows.
  for (uint32_t a = s_.base; a - s_.base < s_.size;) {
    uint32_t end = a + 4;
    while (end - s_.base < s_.size && !p_.is_block_start(end)) end += 4;
    fp_known_ = false;
    block_boundary();
    write_block(a, end);
    a = end;
  }
  block_boundary();
  caching_ = false;
  cr0_held_ = false;
  fp_elide_ = false;
  fp_known_ = false;
  line(std::format("c.pc = {};", hex(s_.base + s_.size)));
  line("return;");
  // Each guest function's returns, which jump here: the steps of a return
  // and the switch over the function's known return points.
  for (const auto& [function, known] : returns_) {
    out_ += hex8("return_", function) + ": {\n";
    return_steps("c.lr", "");
    if (!known.empty()) {
      line("switch (n) {");
      // `pc` is n, which is k here.
      for (uint32_t k : known)
        line(std::format("  case {}: goto {};", hex(k),
                         pc_stored_.contains(k) ? after_store_label(k) : label(k)));
      line("  default: break;");
      line("}");
    }
    line("goto dispatch;");
    out_ += "}\n";
  }
  returns_.clear();
  // The entry copy returns whether the main copy goes on at `pc`. It works
  // on CR as a whole.
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    out_ += std::format("mid_block_{}: __attribute__((cold));\n", k);
    line(kCr0Back);
    line(std::format("if ({}()) {{ {} goto dispatch; }}", entry_function_name(s_, k), kCr0Read));
    line(kCr0Read);
    line("return;");
  }
  hold_cr0_at_returns(out_, body_at);
  out_ += "}\n\n";
  skip_known_pc_stores(out_, function_at, pc_stored_);
  pc_stored_.clear();
  declare_locals(out_, locals_at, used_);
}

// The entry copy: the region's words that start no block, each with a label,
// as a function of its own. Where the main copy would jump to a block start
// or re-dispatch, it sets `pc` and returns true, and the main copy dispatches
// on `pc`, reaching the same label; where the main copy returns, it returns
// false. So an entry here runs exactly what the main copy's labels would.
void RegionWriter::write_entry_function() {
  auto has_code = [this](uint32_t a) { return p_.has_text(a) && f_opcd(p_.word(a)) != 0; };
  const std::vector<uint32_t> parts = entry_parts();
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const uint32_t begin = parts[k], end = parts[k + 1];
    const uint32_t words = (end - begin) / 4;
    out_ += std::format("// Entries between block starts of guest words {:08X}-{:08X}.\n", begin, end - 1);
    out_ += std::format("bool {}() {{\n", entry_function_name(s_, k));
    line("Machine* const m = &g_machine;");
    line(std::format("static constexpr uint32_t kBase = {};", hex(s_.base)));
    line(std::format("static constexpr uint32_t kSize = {};", hex(s_.size)));
    region_index_line();
    write_label_table("entry_table", begin, words, [this](uint32_t a) {
      return p_.is_block_start(a) && !forms_ ? std::string("block_start") : hex8("M_", a);
    });
    line("CpuState& c = g_machine.cpu;");
    out_ += "{\n";
    line(std::format("const uint32_t idx = rotl32(c.pc - {}, 30);", hex(begin)));
    line(std::format("if (idx > {}u) return false;", words - 1));
    line("goto *entry_table[idx];");
    out_ += "}\n";
    out_ += "block_start:\n";
    line("return true;");
    // Every word has a label: each FP instruction tests.
    fp_elide_ = false;
    fp_known_ = false;
    caching_ = false;
    plain_ = true;
    cache_.clear();
    std::string body;
    bool open = false;
    for (uint32_t a = begin; a < end; a += 4) {
      const bool start = p_.is_block_start(a);
      if (start) {
        // Words between block starts go on in the main copy at the next
        // one, with or without the block starts here.
        if (open) body += std::format("  goto {};\n", label(a));
        open = false;
        if (!forms_) continue;
      }
      append_hex8(body, "M_", a);
      body += ':';
      open = true;
      if (!has_code(a)) {
        body += " ;\n";
        continue;
      }
      append_hex8(body, "  // ", p_.word(a));
      body += '\n';
      if (start) body += std::format("  c.pc = {};\n", hex(a));
      body += strip_marks(generate(a).text);
    }
    // A part ends at a block start or at the region's end.
    if (open)
      body += end - s_.base < s_.size ? std::format("  goto {};\n", label(end))
                                      : std::format("  c.pc = {};\n", hex(end));
    append_entry_copy_exits(out_, body);
    line("return false;");
    out_ += "}\n\n";
  }
}

// The entry copy comes in parts of about kEntryPartWords words each, cut at
// block starts: the host compiler's time on a function grows faster than its
// number of labels. Returns the parts' bounds, from the region's base to its
// end.
std::vector<uint32_t> RegionWriter::entry_parts() const {
  std::vector<uint32_t> parts = {s_.base};
  for (uint32_t a = s_.base; a - s_.base < s_.size; a += 4) {
    if (a - parts.back() >= 4 * kEntryPartWords && p_.is_block_start(a)) parts.push_back(a);
  }
  parts.push_back(s_.base + s_.size);
  return parts;
}

void RegionWriter::write_leaf(uint32_t entry, uint32_t end) {
  leaf_ = true;
  leaf_end_ = end;
  out_ += std::format("// Leaf function {:08X}-{:08X}.\n", entry, end + 3);
  out_ += std::format("static void {}() {{\n", leaf_name(entry));
  line("Machine* const m = &g_machine;");
  region_index_line();
  line("CpuState& c = cpu_in_register();");
  const size_t locals_at = out_.size();
  out_ += kLocalsMark;
  used_ = {"cr0_l"};
  const size_t body_at = out_.size();
  line(kCr0Read);
  fp_elide_ = true;
  caching_ = true;
  cr0_held_ = true;
  cache_.clear();
  // Only block starts are jumped to.
  for (uint32_t a = entry; a <= end;) {
    uint32_t next = a + 4;
    while (next <= end && !p_.is_block_start(next)) next += 4;
    fp_known_ = false;
    block_boundary();
    write_block(a, next);
    a = next;
  }
  block_boundary();
  caching_ = false;
  cr0_held_ = false;
  hold_cr0_at_returns(out_, body_at);
  out_ += "}\n\n";
  declare_locals(out_, locals_at, used_);
  leaf_ = false;
  fp_elide_ = false;
  fp_known_ = false;
}

// A region with no text words: every word falls through to its end.
void write_empty_function(const Span& s, std::string& out) {
  out += std::format("// Guest words {:08X}-{:08X} (no code).\n", s.base, s.base + s.size - 1);
  out += std::format("void {}(Machine* m) {{\n", function_name(s));
  out += "  if (region_depth == 0) chain_budget = 0x400;\n";
  out += std::format("  if (rotl32(m->cpu.pc - {}, 30) > {}u) return;\n", hex(s.base), s.words() - 1);
  out += std::format("  m->cpu.pc = {};\n}}\n\n", hex(s.base + s.size));
}

// Runs work(0) ... work(n - 1) on up to `jobs` threads, each taking the next
// index in turn.
template <typename Work>
void for_each_index(size_t n, int jobs, Work work) {
  const size_t threads = std::min(n, static_cast<size_t>(std::max(jobs, 1)));
  if (threads <= 1) {
    for (size_t k = 0; k < n; ++k) work(k);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::jthread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < n;) work(k);
    });
  }
}

std::string unit_header(const Program& p) {
  std::string out;
  out += "// Generated by kv-translate. Do not edit.\n";
  out += "#include \"translated/generated_support.h\"\n\n";
  out += "using namespace generated_support;\n\n";
  // Every region function, for the nested calls at constant targets.
  for (const Span& s : p.spans) {
    if (!s.low) out += std::format("void {}(Machine*);\n", function_name(s));
  }
  out += "\n";
  return out;
}

}  // namespace

std::string emit_instruction_text(const Program& program, uint32_t address) {
  std::string out;
  const Span* s = program.span_of(address);
  if (!s) return out;
  RegionWriter writer(program, *s, out);
  writer.write_cached(address);
  return out;
}

std::string emit_leaf_text(const Program& program, uint32_t entry) {
  std::string out;
  if (!program.is_leaf(entry)) return out;
  RegionWriter(program, *program.span_of(entry), out).write_leaf(entry, program.leaf_end(entry));
  return out;
}

std::vector<GeneratedFile> emit_program(const Program& p, int units, int jobs, bool forms) {
  if (units < 1) units = 1;
  // Each region's code depends on the program alone, so the regions are
  // written on the worker threads, each into its own text; the units then
  // join them in region order, the same bytes one thread would write.
  struct RegionText {
    std::string body, entries;  // the region function, its entry copy
  };
  std::vector<RegionText> texts(p.spans.size());
  for_each_index(p.spans.size(), jobs, [&](size_t k) {
    const Span& s = p.spans[k];
    if (p.span_has_code(s)) {
      RegionWriter(p, s, texts[k].body).write_function();
      RegionWriter(p, s, texts[k].entries, forms).write_entry_function();
      // Held until its unit is joined: no more room than it fills.
      texts[k].body.shrink_to_fit();
      texts[k].entries.shrink_to_fit();
    } else {
      write_empty_function(s, texts[k].body);
    }
  });
  std::vector<std::vector<size_t>> regions(static_cast<size_t>(units));  // each unit's spans, in order
  std::vector<std::set<uint32_t>> leaves(static_cast<size_t>(units));    // called from the unit's regions
  int next = 0;
  for (size_t k = 0; k < p.spans.size(); ++k) {
    const Span& s = p.spans[k];
    const size_t u = static_cast<size_t>(next);
    regions[u].push_back(k);
    if (p.span_has_code(s)) {
      for (uint32_t a = s.base; a - s.base < s.size; a += 4) {
        if (!p.has_text(a)) continue;
        const BranchInfo b = branch_info(p.word(a), a);
        if (b.has_target && b.link && p.is_leaf(b.target)) leaves[u].insert(b.target);
      }
      next = (next + 1) % units;
    }
  }
  // Each unit keeps its own copy of the leaf functions it calls. A region's
  // text is let go once its unit holds it.
  auto unit = [&](size_t u, bool entry) {
    std::string content = unit_header(p);
    // An entry unit holds only the leaf functions its entry copies call: the
    // rest would be unused copies there.
    std::set<uint32_t> called;
    for (uint32_t e : leaves[u]) {
      const std::string call = leaf_name(e) + "();";
      if (!entry ||
          std::ranges::any_of(regions[u], [&](size_t k) { return texts[k].entries.contains(call); })) {
        called.insert(e);
      }
    }
    for (uint32_t e : called) content += std::format("static void {}();\n", leaf_name(e));
    if (!called.empty()) content += "\n";
    size_t size = content.size();
    for (size_t k : regions[u]) size += (entry ? texts[k].entries : texts[k].body).size();
    content.reserve(size);
    for (size_t k : regions[u]) {
      std::string& text = entry ? texts[k].entries : texts[k].body;
      content += text;
      std::string().swap(text);
    }
    for (uint32_t e : called) RegionWriter(p, *p.span_of(e), content).write_leaf(e, p.leaf_end(e));
    if (forms && !entry) {
      // The unit's copies of its leaf functions, for the forms check.
      content += std::format("extern const LeafFunction unit_leaves_{:02}[] = {{\n", u);
      for (uint32_t e : called) content += std::format("    {{{}, {}}},\n", hex(e), leaf_name(e));
      content += "    {0, nullptr},\n};\n";
    }
    return content;
  };
  std::vector<GeneratedFile> files(2 * static_cast<size_t>(units));
  for_each_index(files.size(), jobs, [&](size_t k) {
    const size_t u = k % static_cast<size_t>(units);
    const bool entry = k >= static_cast<size_t>(units);
    files[k] = {std::format("{}_{:02}.cpp", entry ? "entry" : "unit", u), unit(u, entry)};
  });

  const Layout& l = p.layout;
  std::string table = unit_header(p);
  table += std::format(
      "static_assert(LOW_REGION_BEGIN == {} && LOW_REGION_END == {} && REGION_BASE == {} &&\n"
      "              REGION_SIZE == {} && REGION_END == {},\n"
      "              \"translated for a layout the run loop does not use\");\n\n",
      hex(l.low_begin), hex(l.low_end), hex(l.region_base), hex(l.region_size), hex(l.region_end));
  table += std::format("RecompiledRegion* region_table[{}] = {{\n", p.spans.size() - 1);
  for (const Span& s : p.spans) {
    if (!s.low) table += std::format("    {},\n", function_name(s));
  }
  table += "};\n\n";
  // What program entry compares with the DOL it is given.
  table += std::format("const uint32_t translated_dol_entry = {};\n", hex(p.dol_entry));
  table += std::format("const uint64_t translated_text_fingerprint = 0x{:016X}ull;\n\n", p.text_fingerprint);
  table += "uint32_t chain_budget = 0;\n";
  table += "uint32_t region_depth = 0;\n";
  table += "uint8_t entry_map[ENTRY_MAP_SIZE] = {};\n";
  table += "RegionFloors region_floor = closed_region_floors();\n";
  if (forms) {
    // Every part of every entry copy, in address order, and each unit's list
    // of its leaf functions.
    std::string parts;
    size_t count = 0;
    for (const Span& s : p.spans) {
      if (!p.span_has_code(s)) continue;
      std::string unused;
      const std::vector<uint32_t> bounds = RegionWriter(p, s, unused).entry_parts();
      for (size_t k = 0; k + 1 < bounds.size(); ++k, ++count) {
        table += std::format("bool {}();\n", entry_function_name(s, k));
        parts += std::format("    {{{}, {}, {}}},\n", hex(bounds[k]), hex(bounds[k + 1]),
                             entry_function_name(s, k));
      }
    }
    table += std::format("\nextern const EntryPart entry_parts[] = {{\n{}}};\n", parts);
    table += std::format("extern const uint32_t entry_part_count = {};\n\n", count);
    for (int u = 0; u < units; ++u)
      table += std::format("extern const LeafFunction unit_leaves_{:02}[];\n", u);
    table += "extern const LeafFunction* const leaf_lists[] = {";
    for (int u = 0; u < units; ++u) table += std::format("unit_leaves_{:02}, ", u);
    table += "nullptr};\n";
  }
  files.push_back({"region_table.cpp", table});
  return files;
}

}  // namespace translator

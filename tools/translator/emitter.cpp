// The emitter: walks the instruction table rows and writes each instruction
// as region code. Control transfers take the shapes the region conventions
// fix (direct jump, budgeted jump, region branch, in-region and region calls,
// return with its known-return switch, computed jump and call); every way out
// of a region function is a plain return with `pc` set.
#include "tools/translator/emitter.h"

#include <format>

#include "tools/translator/ppc_instructions.h"

namespace translator {
namespace {

std::string hex(uint32_t v) { return std::format("0x{:08X}u", v); }
std::string label(uint32_t a) { return std::format("L_{:08X}", a); }
std::string gpr(uint32_t r) { return std::format("c.gpr[{}]", r); }

std::string function_name(const Span& s) { return s.low ? "low_region" : std::format("region_{:08X}", s.base); }

class RegionWriter {
 public:
  RegionWriter(const Program& p, const Span& s, std::string& out) : p_(p), s_(s), out_(out) {}

  void write_function();
  void write_instruction(uint32_t a);

 private:
  void line(std::string_view text) {
    out_ += "  ";
    out_ += text;
    out_ += '\n';
  }
  std::string operand(Src src, uint32_t w) const;
  std::string effective_address(const InstrDef& d, uint32_t w) const;
  void leave_unhandled(uint32_t a, uint32_t w) {
    line(std::format("unhandled_instruction(m, {}, {});", hex(w), hex(a)));
    line("return;");
  }
  void record_if(const InstrDef& d, uint32_t w, std::string_view value) {
    if ((d.flags & kAlwaysRecord) || ((d.flags & kRecordBit) && f_rc(w))) line(std::format("  record(c, {});", value));
  }
  void emit_integer(const InstrDef& d, uint32_t w);
  void emit_load_store(const InstrDef& d, uint32_t a, uint32_t w);
  void emit_branch(const InstrDef& d, uint32_t a, uint32_t w);
  std::string condition(uint32_t w, bool& decrements) const;
  void transfer_to(uint32_t a, uint32_t target, bool link);
  void computed(uint32_t a, bool from_ctr, bool link);
  void continue_at_return(uint32_t ret);
  void region_call_tail(uint32_t ret);

  const Program& p_;
  const Span& s_;
  std::string& out_;
};

std::string RegionWriter::operand(Src src, uint32_t w) const {
  switch (src) {
    case Src::None: return "0u";
    case Src::RA: return gpr(f_ra(w));
    case Src::RA0: return f_ra(w) == 0 ? "0u" : gpr(f_ra(w));
    case Src::RS: return gpr(f_rd(w));
    case Src::RB: return gpr(f_rb(w));
    case Src::SIMM: return hex(f_simm(w));
    case Src::SIMM_HI: return hex(f_uimm(w) << 16);
    case Src::UIMM: return hex(f_uimm(w));
    case Src::UIMM_HI: return hex(f_uimm(w) << 16);
    case Src::SH: return std::format("{}u", f_rb(w));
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
  line("{");
  line(std::format("  const uint32_t a = {};", operand(d.a, w)));
  if (d.b != Src::None) line(std::format("  const uint32_t b = {};", operand(d.b, w)));
  if (d.flags & kReadsCarry) line("  const uint32_t ca = carry(c);");
  if (d.kind == Kind::Carrying) {
    line(std::format("  const uint64_t s = {};", d.expr));
    line(std::format("  {} = static_cast<uint32_t>(s);", dst));
    line("  set_carry(c, static_cast<uint32_t>(s >> 32));");
    record_if(d, w, "static_cast<uint32_t>(s)");
  } else {
    line(std::format("  const uint32_t r = {};", d.expr));
    if (!d.ca_expr.empty()) line(std::format("  set_carry(c, {});", d.ca_expr));
    line(std::format("  {} = r;", dst));
    record_if(d, w, "r");
  }
  line("}");
}

void RegionWriter::emit_load_store(const InstrDef& d, uint32_t a, uint32_t w) {
  const bool fp = d.kind == Kind::FpLoad || d.kind == Kind::FpStore;
  if (fp) {
    // Every FP access tests MSR.FP itself: the guest OS switches FPU contexts lazily.
    line(std::format("if ((c.msr & 0x2000u) == 0 && !fp_unavailable_check(m, {})) return;", hex(a)));
  }
  const uint32_t rd = f_rd(w);
  const uint32_t ra = f_ra(w);
  line("{");
  line(std::format("  const uint32_t ea = {};", effective_address(d, w)));
  const bool rev = d.flags & kByteReverse;
  switch (d.kind) {
    case Kind::Load: {
      std::string v;
      if (d.size == 1) v = "static_cast<uint32_t>(guest_read8(ea))";
      else if (d.size == 2 && (d.flags & kSigned)) v = "static_cast<uint32_t>(static_cast<int16_t>(guest_read16(ea)))";
      else if (d.size == 2) v = rev ? "static_cast<uint32_t>(std::byteswap(guest_read16(ea)))" : "static_cast<uint32_t>(guest_read16(ea))";
      else v = rev ? "std::byteswap(guest_read32(ea))" : "guest_read32(ea)";
      line(std::format("  {} = {};", gpr(rd), v));
      break;
    }
    case Kind::Store: {
      std::string v = gpr(rd);
      if (d.size == 1) v = std::format("static_cast<uint8_t>({})", v);
      else if (d.size == 2) v = std::format("static_cast<uint16_t>({})", v);
      if (rev) v = std::format("std::byteswap({})", v);
      line(std::format("  guest_write{}(ea, {});", d.size * 8, v));
      break;
    }
    case Kind::LoadMultiple:
      for (uint32_t r = rd; r < 32; ++r) line(std::format("  {} = guest_read32(ea + {}u);", gpr(r), 4 * (r - rd)));
      break;
    case Kind::StoreMultiple:
      for (uint32_t r = rd; r < 32; ++r) line(std::format("  guest_write32(ea + {}u, {});", 4 * (r - rd), gpr(r)));
      break;
    case Kind::FpLoad:
      if (d.flags & kSingle) {
        line("  const double v = single_to_double(guest_read32(ea));");
        line(std::format("  c.ps0[{}] = v;", rd));
        line(std::format("  c.ps1[{}] = v;", rd));
      } else {
        line(std::format("  c.ps0[{}] = bits_to_double(guest_read64(ea));", rd));
      }
      break;
    case Kind::FpStore:
      if (d.flags & kSingle) line(std::format("  guest_write32(ea, double_to_single_bits(c.ps0[{}]));", rd));
      else if (d.flags & kIntWord) line(std::format("  guest_write32(ea, static_cast<uint32_t>(double_to_bits(c.ps0[{}])));", rd));
      else line(std::format("  guest_write64(ea, double_to_bits(c.ps0[{}]));", rd));
      break;
    default:
      break;
  }
  if (d.flags & kUpdate) line(std::format("  {} = ea;", gpr(ra)));
  line("}");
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

void RegionWriter::transfer_to(uint32_t a, uint32_t target, bool link) {
  const uint32_t ret = a + 4;
  const bool here = s_.contains(target);
  if (!link) {
    if (here && target > a) {
      line(std::format("goto {};", label(target)));
    } else if (here) {
      line(std::format("c.pc = {};", hex(target)));
      line(std::format("if (!budget_step({})) return;", hex(target)));
      line(std::format("goto {};", label(target)));
    } else {
      line(std::format("c.pc = {};", hex(target)));
      line(std::format("if (!region_dispatch_helper(m, {}, kBase, kSize)) return;", hex(target)));
      line("goto dispatch;");
    }
    return;
  }
  line(std::format("c.lr = {};", hex(ret)));
  line(std::format("c.pc = {};", hex(target)));
  if (here) {
    line(std::format("if (!budget_step({})) return;", hex(target)));
    line(std::format("goto {};", label(target)));
  } else {
    line(std::format("if (!region_dispatch_helper(m, {}, kBase, kSize)) return;", hex(target)));
    region_call_tail(ret);
  }
}

// bclr / bcctr and their link forms, after the condition held.
void RegionWriter::computed(uint32_t a, bool from_ctr, bool link) {
  const std::string src = from_ctr ? "c.ctr" : "c.lr";
  const uint32_t ret = a + 4;
  line("{");
  if (!link) {
    line(std::format("  const uint32_t t = {};", src));
    line("  const uint32_t n = t & ~3u;");
    line("  c.pc = n;");
    // The region test uses the value before its low bits are dropped.
    line("  if (t - kBase >= kSize) return;");
    line("  if (!budget_step(n)) return;");
    if (!from_ctr) {
      const std::vector<uint32_t>& known = p_.known_returns(s_, a);
      if (!known.empty()) {
        line("  switch (n) {");
        for (uint32_t k : known) line(std::format("    case {}: goto {};", hex(k), label(k)));
        line("    default: break;");
        line("  }");
      }
    }
    line("  goto dispatch;");
  } else {
    line(std::format("  const uint32_t n = {} & ~3u;", src));
    line(std::format("  c.lr = {};", hex(ret)));
    line("  c.pc = n;");
    line("  if (n - kBase < kSize && chain_budget != 0) {");
    line("    --chain_budget;");
    line("    if (entry_enterable(n)) goto dispatch;");
    line("  }");
    line("  if (!region_dispatch_helper(m, n, kBase, kSize)) return;");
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

const char* spr_field(uint32_t spr) {
  switch (spr) {
    case 1: return "xer";
    case 8: return "lr";
    case 9: return "ctr";
    case 26: return "srr0";
    case 27: return "srr1";
    case 282: return "ear";
    case 920: return "hid2";
    default: return nullptr;
  }
}

std::string spr_lvalue(uint32_t spr) {
  if (spr >= 912 && spr <= 919) return std::format("c.gqr[{}]", spr - 912);
  if (const char* f = spr_field(spr)) return std::string("c.") + f;
  return {};
}

void RegionWriter::write_instruction(uint32_t a) {
  const uint32_t w = p_.word(a);
  const InstrDef* d = decode(w);
  if (!d) {
    leave_unhandled(a, w);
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
      const std::string fn = (d->flags & kSigned) ? "compare_signed" : "compare_unsigned";
      line(std::format("set_cr_field(c, {}, {}({}, {}) | (c.xer >> 31));", f_crfd(w), fn, operand(d->a, w),
                       operand(d->b, w)));
      return;
    }
    case Kind::RotateMask:
    case Kind::RotateInsert: {
      const uint32_t mask = rotate_mask(f_mb(w), f_me(w));
      const std::string n = d->b == Src::RB ? std::format("{} & 31u", gpr(rb)) : std::format("{}u", rb);
      line("{");
      if (d->kind == Kind::RotateMask) {
        line(std::format("  const uint32_t r = rotl32({}, {}) & {};", gpr(rd), n, hex(mask)));
      } else {
        line(std::format("  const uint32_t r = (rotl32({}, {}) & {}) | ({} & {});", gpr(rd), n, hex(mask), gpr(ra),
                         hex(~mask)));
      }
      line(std::format("  {} = r;", gpr(ra)));
      record_if(*d, w, "r");
      line("}");
      return;
    }
    case Kind::CrLogical: {
      std::string expr;
      for (char ch : d->expr) {
        if (ch == 'a') expr += std::format("cr_bit(c, {})", ra);
        else if (ch == 'b') expr += std::format("cr_bit(c, {})", rb);
        else expr += ch;
      }
      line(std::format("set_cr_bit(c, {}, ({}) & 1u);", rd, expr));
      return;
    }
    case Kind::Mcrf:
      line(std::format("set_cr_field(c, {}, (c.cr >> {}) & 0xFu);", f_crfd(w), 28 - 4 * f_crfs(w)));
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
      line(std::format("set_cr_field(c, {}, c.xer >> 28);", f_crfd(w)));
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
  }
}

void RegionWriter::write_function() {
  const uint32_t words = s_.words();
  out_ += std::format("// Guest words {:08X}-{:08X}.\n", s_.base, s_.base + s_.size - 1);
  out_ += std::format("void {}(Machine* m) {{\n", function_name(s_));
  line(std::format("static constexpr uint32_t kBase = {};", hex(s_.base)));
  line(std::format("static constexpr uint32_t kSize = {};", hex(s_.size)));
  line(std::format("static void* const jump_table[{}] = {{", words));
  for (uint32_t i = 0; i < words; i += 4) {
    std::string row = "   ";
    for (uint32_t k = i; k < i + 4 && k < words; ++k) row += std::format(" &&{},", label(s_.base + 4 * k));
    line(row);
  }
  line("};");
  line("CpuState& c = m->cpu;");
  line("if (region_depth == 0) chain_budget = 0x400;");
  out_ += "dispatch: {\n";
  line("const uint32_t idx = rotl32(c.pc - kBase, 30);");
  line(std::format("if (idx > {}u) return;", words - 1));
  line("goto *jump_table[idx];");
  out_ += "}\n";
  for (uint32_t a = s_.base; a - s_.base < s_.size; a += 4) {
    out_ += label(a) + ":";
    const uint32_t w = p_.word(a);
    if (!p_.has_text(a) || f_opcd(w) == 0) {
      // No instruction: the label shares the code that follows.
      out_ += " ;\n";
      continue;
    }
    out_ += std::format("  // {:08X}\n", w);
    if (p_.is_block_start(a)) line(std::format("c.pc = {};", hex(a)));
    write_instruction(a);
  }
  line(std::format("c.pc = {};", hex(s_.base + s_.size)));
  out_ += "}\n\n";
}

// A region with no text words: every word falls through to its end.
void write_empty_function(const Span& s, std::string& out) {
  out += std::format("// Guest words {:08X}-{:08X} (no code).\n", s.base, s.base + s.size - 1);
  out += std::format("void {}(Machine* m) {{\n", function_name(s));
  out += "  if (region_depth == 0) chain_budget = 0x400;\n";
  out += std::format("  if (rotl32(m->cpu.pc - {}, 30) > {}u) return;\n", hex(s.base), s.words() - 1);
  out += std::format("  m->cpu.pc = {};\n}}\n\n", hex(s.base + s.size));
}

std::string unit_header(const Program& p) {
  std::string out;
  out += "// Generated by kv-translate. Do not edit.\n";
  out += "#include \"translated/generated_support.h\"\n\n";
  out += "using namespace generated_support;\n\n";
  (void)p;
  return out;
}

}  // namespace

std::string emit_instruction_text(const Program& program, uint32_t address) {
  std::string out;
  const Span* s = program.span_of(address);
  if (!s) return out;
  RegionWriter writer(program, *s, out);
  writer.write_instruction(address);
  return out;
}

std::vector<GeneratedFile> emit_program(const Program& p, int units) {
  if (units < 1) units = 1;
  std::vector<GeneratedFile> files;
  for (int u = 0; u < units; ++u) files.push_back({std::format("unit_{:02}.cpp", u), unit_header(p)});
  int next = 0;
  for (const Span& s : p.spans) {
    std::string& out = files[static_cast<size_t>(next)].content;
    if (p.span_has_code(s)) {
      RegionWriter(p, s, out).write_function();
      next = (next + 1) % units;
    } else {
      write_empty_function(s, out);
    }
  }

  const Layout& l = p.layout;
  std::string table = unit_header(p);
  table += std::format(
      "static_assert(LOW_REGION_BEGIN == {} && LOW_REGION_END == {} && REGION_BASE == {} &&\n"
      "              REGION_SIZE == {} && REGION_END == {},\n"
      "              \"translated for a layout the run loop does not use\");\n\n",
      hex(l.low_begin), hex(l.low_end), hex(l.region_base), hex(l.region_size), hex(l.region_end));
  for (const Span& s : p.spans) {
    if (!s.low) table += std::format("void {}(Machine* m);\n", function_name(s));
  }
  table += "\n";
  table += std::format("RecompiledRegion* region_table[{}] = {{\n", p.spans.size() - 1);
  for (const Span& s : p.spans) {
    if (!s.low) table += std::format("    {},\n", function_name(s));
  }
  table += "};\n\n";
  table += "uint32_t chain_budget = 0;\n";
  table += "uint32_t region_depth = 0;\n";
  table += "uint8_t entry_map[ENTRY_MAP_SIZE] = {};\n";
  files.push_back({"region_table.cpp", table});
  return files;
}

}  // namespace translator

// The translator's decoder, analysis and emitter on small DOLs built by the
// tests: which rows words decode to, where blocks start, which return points
// a return knows, the shapes the emitter writes for them, and that the output
// is the same for the same input.
#include <gtest/gtest.h>

#include <cstdio>
#include <format>
#include <string>
#include <vector>

#include "machine/boot/dol_fingerprint.h"
#include "tests/support/dol_builder.h"
#include "tools/translator/emitter.h"
#include "tools/translator/ppc_instructions.h"
#include "tools/translator/program.h"

using namespace translator;

namespace {

std::vector<uint8_t> words_to_bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  }
  return out;
}

// Region 0 from 0x800068E0:
//   E0 bl F0 | E4 cmpwi r3,0 | E8 beq E0 | EC b E4
//   F0 li r3,1 | F4 blr | F8 bl 0x8000E8E0 (region 2) | FC blr
const std::vector<uint32_t> kRegionCode = {0x48000011, 0x2C030000, 0x4182FFF8, 0x4BFFFFF8,
                                           0x38600001, 0x4E800020, 0x48007FE9, 0x4E800020};

Program load(const std::vector<uint32_t>& words) {
  test_support::DolBuilder dol;
  dol.text(0, 0x800068E0, words_to_bytes(words))
      .text(1, 0x80005308, words_to_bytes({0x4E800020}))
      .entry(0x80005308);
  Program p;
  std::string error;
  EXPECT_TRUE(load_dol(dol.build(), Layout{}, p, error)) << error;
  analyse(p);
  return p;
}

TEST(TranslatorDecode, RowsByWord) {
  struct Case {
    uint32_t word;
    const char* name;  // nullptr: no row, the word goes to the unhandled path
  } cases[] = {
      {0x7C642A14, "add"},      {0x7C642A15, "add"},        {0x7C642E14, "add"},  // addo: the OE form
      {0x7C000416, nullptr},                                                      // mulhwu has no OE form
      {0x80630010, "lwz"},      {0x100007EC, "dcbz_l"},     {0xE0230000, "psq_l"},  {0x00000000, nullptr},
      {0x7C0004AC, "sync"},     {0x4C000064, "rfi"},        {0x44000002, "sc"},     {0x7C6802A6, "mfspr"},
      {0x7C7F42A6, "mfspr"},    {0x7C0007AE, "stfiwx"},     {0x4CC63182, "crxor"},  {0x7C600026, "mfcr"},
      {0xFC21102A, "fadd"},     {0xEC00003A, "fmadds"},     {0xFC000000, "fcmpu"},  {0xFC00048E, "mffs"},
      {0xFC00002C, nullptr},  // fsqrt: the console has none
      {0x1000003A, "ps_madd"},  {0x100004A0, "ps_merge10"}, {0x1000000C, "psq_lx"}, {0x1000004C, "psq_lux"},
      {0x10000000, "ps_cmpu0"}, {0x7C000028, "lwarx"},      {0x7C00012D, "stwcx."}, {0x7C0004AA, "lswi"},
      {0x7C0005AA, "stswi"},
  };
  for (const Case& c : cases) {
    const InstrDef* d = decode(c.word);
    if (c.name == nullptr) {
      EXPECT_EQ(d, nullptr) << std::hex << c.word;
    } else {
      ASSERT_NE(d, nullptr) << std::hex << c.word;
      EXPECT_EQ(d->name, c.name) << std::hex << c.word;
    }
  }
}

TEST(TranslatorDecode, RotateMasks) {
  EXPECT_EQ(rotate_mask(31, 27), 0xFFFFFFF1u);
  EXPECT_EQ(rotate_mask(0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(rotate_mask(24, 27), 0x000000F0u);
  EXPECT_EQ(rotate_mask(5, 5), 0x04000000u);
}

TEST(TranslatorDecode, BranchTargets) {
  BranchInfo b = branch_info(0x4BFFFFF8, 0x800068EC);
  EXPECT_TRUE(b.has_target && !b.link && !b.conditional);
  EXPECT_EQ(b.target, 0x800068E4u);
  b = branch_info(0x4182FFF8, 0x800068E8);
  EXPECT_TRUE(b.conditional);
  EXPECT_EQ(b.target, 0x800068E0u);
  b = branch_info(0x42800010, 0x80006900);  // bc 20,0: branch always
  EXPECT_FALSE(b.conditional);
  b = branch_info(0x48003102 | 1, 0x80006900);  // bla 0x3100
  EXPECT_TRUE(b.link);
  EXPECT_EQ(b.target, 0x00003100u);
  b = branch_info(0x4E800021, 0x80006900);  // blrl
  EXPECT_TRUE(b.is_branch && b.link && !b.has_target);
}

TEST(TranslatorAnalysis, BlockStartsAndKnownReturns) {
  const Program p = load(kRegionCode);
  struct Row {
    uint32_t address;
    bool block_start;
  } rows[] = {
      {0x800068E0, true},                       // a branch target
      {0x800068E4, true},                       // a return point (and a branch target)
      {0x800068E8, false},                      // mid-block
      {0x800068EC, true},                       // after a conditional branch
      {0x800068F0, true},                       // a call target
      {0x800068F4, false},                      // mid-block
      {0x800068F8, false}, {0x800068FC, true},  // a return point
      {0x80005308, true},                       // the entry
  };
  for (const Row& r : rows) EXPECT_EQ(p.is_block_start(r.address), r.block_start) << std::hex << r.address;
  const Span& region0 = p.spans[1];
  EXPECT_EQ(p.known_returns(region0, 0x800068F4), std::vector<uint32_t>{0x800068E4});
  // The blr at FC lies in the function that starts at F0 too (up to the next call target).
  EXPECT_EQ(p.known_returns(region0, 0x800068FC), std::vector<uint32_t>{0x800068E4});
  EXPECT_TRUE(p.known_returns(p.spans[0], 0x80005308).empty());
}

TEST(TranslatorEmit, ShapesOfBranchesCallsAndReturns) {
  const Program p = load(kRegionCode);
  // F0 (li r3,1; blr) is a leaf function: a plain host call and the test of `pc`.
  const std::string leaf_call = emit_instruction_text(p, 0x800068E0);
  EXPECT_NE(leaf_call.find("c.lr = 0x800068E4u;"), std::string::npos) << leaf_call;
  EXPECT_NE(leaf_call.find(
                "if (!region_step(chain_budget, region_floor[kRegion], 0x800068F0u)) [[unlikely]] return;\n"
                "  leaf_800068F0();\n"
                "  if (c.pc != 0x800068E4u) [[unlikely]] return;\n  goto L_800068E4;"),
            std::string::npos)
      << leaf_call;

  const std::string backward = emit_instruction_text(p, 0x800068EC);
  EXPECT_NE(backward.find("c.pc = 0x800068E4u;"), std::string::npos) << backward;
  EXPECT_NE(backward.find(
                "if (!region_step(chain_budget, region_floor[kRegion], 0x800068E4u)) [[unlikely]] return;"),
            std::string::npos);

  // Both returns of the function at F0 jump to one copy of the steps and the
  // function's known-return switch, which the region function holds once.
  for (const uint32_t at : {0x800068F4u, 0x800068FCu}) {
    const std::string ret = emit_instruction_text(p, at);
    EXPECT_NE(ret.find("goto return_800068F0;"), std::string::npos) << ret;
  }
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  const size_t shared = all.find("return_800068F0: {");
  ASSERT_NE(shared, std::string::npos);
  EXPECT_EQ(all.find("return_800068F0: {", shared + 1), std::string::npos);
  const std::string steps = all.substr(shared, all.find("\n}\n", shared) - shared);
  EXPECT_NE(steps.find("c.pc = n;"), std::string::npos) << steps;
  EXPECT_NE(steps.find("if (t - kBase >= kSize || !region_step(chain_budget, region_floor[kRegion], n)) "
                       "[[unlikely]] goto cr0_back;"),
            std::string::npos);
  EXPECT_NE(steps.find("case 0x800068E4u: goto B_800068E4;"), std::string::npos);
  EXPECT_NE(steps.find("goto dispatch;"), std::string::npos);

  // The region function holds CR0 in a local, which goes back to CR before
  // the call and is read again on each way on.
  const size_t held_call = all.find(
      "  c.cr = cr_with_field0(c.cr, cr0_l);\n"
      "  c.lr = 0x800068FCu;\n"
      "  c.pc = 0x8000E8E0u;\n"
      "  if (!region_call(m, 0x8000E8E0u, region_8000E8E0, kBase, kSize)) [[unlikely]] { cr0_l = c.cr >> 28; "
      "return; }\n"
      "  if (c.pc == 0x800068FCu) { cr0_l = c.cr >> 28; goto B_800068FC; }\n"
      "  { cr0_l = c.cr >> 28; goto dispatch; }\n");
  EXPECT_NE(held_call, std::string::npos) << all;

  const std::string region_call = emit_instruction_text(p, 0x800068F8);
  // A constant target goes straight to the region function that holds it.
  EXPECT_NE(region_call.find(
                "if (!region_call(m, 0x8000E8E0u, region_8000E8E0, kBase, kSize)) [[unlikely]] return;"),
            std::string::npos)
      << region_call;
  EXPECT_NE(region_call.find("if (c.pc == 0x800068FCu) goto L_800068FC;"), std::string::npos);
  EXPECT_NE(region_call.find("goto dispatch;"), std::string::npos);

  const std::string conditional = emit_instruction_text(p, 0x800068E8);
  EXPECT_NE(conditional.find("if ((c.cr & 0x20000000u) != 0) {"), std::string::npos) << conditional;

  // One without a region function (the gap below region 0) goes through the
  // table look-up, which refuses it.
  const std::string gap = emit_instruction_text(load({0x4BFFED21}), 0x800068E0);
  EXPECT_NE(gap.find("if (!region_dispatch_helper(m, 0x80005600u, kBase, kSize)) [[unlikely]] return;"),
            std::string::npos)
      << gap;
}

// A jump to a block start where `pc` holds that start already goes past the
// block's store of it; one from another block (`pc` at that block's start)
// goes to the store.
TEST(TranslatorEmit, JumpsWherePcIsKnownGoPastTheBlocksStore) {
  // kRegionCode: E0 bl F0 (a leaf), E4 cmpwi, E8 beq E0, EC b E4, F0 li, F4
  // blr, F8 bl into region 1, FC blr. Then E0 cmpwi, E4 beq EC (forward), E8
  // li, EC blr.
  struct Row {
    std::vector<uint32_t> words;
    const char* text;
    bool present;
  } rows[] = {
      {kRegionCode, "L_800068E4:  // 2C030000\n  c.pc = 0x800068E4u;\nB_800068E4: ;\n", true},
      {kRegionCode,
       "  leaf_800068F0();\n  if (c.pc != 0x800068E4u) [[unlikely]] { cr0_l = c.cr >> 28; return; }\n"
       "  { cr0_l = c.cr >> 28; goto B_800068E4; }",
       true},
      {kRegionCode,
       "if ((cr0_l & 0x2u) != 0) {\n  c.pc = 0x800068E0u;\n"
       "  if (!region_step(chain_budget, region_floor[kRegion], 0x800068E0u)) [[unlikely]] goto cr0_back;\n"
       "  goto B_800068E0;",
       true},
      {kRegionCode,
       "if (!region_step(chain_budget, region_floor[kRegion], 0x800068E4u)) [[unlikely]] goto cr0_back;\n"
       "  goto B_800068E4;",
       true},
      {kRegionCode, "if (c.pc == 0x800068FCu) { cr0_l = c.cr >> 28; goto B_800068FC; }", true},
      {kRegionCode, "case 0x800068E4u: goto B_800068E4;", true},
      {kRegionCode, "goto L_800068E", false},
      {kRegionCode, "&&B_", false},  // the jump table enters at the store
      {{0x2C030000, 0x41820008, 0x38600002, 0x4E800020}, "goto L_800068EC;", true},
      {{0x2C030000, 0x41820008, 0x38600002, 0x4E800020}, "goto B_800068EC;", false},
  };
  for (const Row& row : rows) {
    const std::string unit = emit_program(load(row.words), 1)[0].content;
    EXPECT_EQ(unit.find(row.text) != std::string::npos, row.present) << row.text << "\n" << unit;
  }
}

// Region 0: a caller at E0 that calls eight small functions at 0x80006900 +
// 0x20 k, each one a case of the leaf selection rule.
std::vector<uint32_t> leaf_cases_code() {
  std::vector<uint32_t> words = {0x48000021, 0x4800003D, 0x48000059, 0x48000075,
                                 0x48000091, 0x480000AD, 0x480000C9, 0x480000E5};
  const std::vector<std::vector<uint32_t>> functions = {
      {0x806DAC08, 0x4E800020},                                      // getter: lwz r3,-21496(r13); blr
      {0x2C030000, 0x41820008, 0x4E800020, 0x38600001, 0x4E800020},  // early out with its own blr
      {0x2C030000, 0x4D820020, 0x38600001, 0x4E800020},              // conditional return, then blr
      {0x4BFFFFA1, 0x4E800020},                                      // makes a call
      {0x7C0803A6, 0x4E800020},                                      // mtlr
      {0x3800000C, 0x7C0903A6, 0x42000000, 0x4E800020},              // delay loop: li, mtctr, bdnz ., blr
      {0x7C7F42A6, 0x4E800020},                                      // mfspr PVR: the unhandled path
      {0x4BFFFF20},                                                  // tail branch to another function
  };
  for (std::vector<uint32_t> f : functions) {
    f.resize(8, 0x60000000);  // nop
    words.insert(words.end(), f.begin(), f.end());
  }
  return words;
}

TEST(TranslatorLeaf, SelectionRule) {
  const Program p = load(leaf_cases_code());
  struct Row {
    uint32_t entry;
    bool leaf;
    uint32_t end;
  } rows[] = {
      {0x80006900, true, 0x80006904}, {0x80006920, false, 0}, {0x80006940, true, 0x8000694C},
      {0x80006960, false, 0},         {0x80006980, false, 0}, {0x800069A0, true, 0x800069AC},
      {0x800069C0, false, 0},         {0x800069E0, false, 0},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(p.is_leaf(r.entry), r.leaf) << std::hex << r.entry;
    if (r.leaf) {
      EXPECT_EQ(p.leaf_end(r.entry), r.end) << std::hex << r.entry;
    }
  }
  EXPECT_EQ(p.leaves().size(), 3u);
}

TEST(TranslatorLeaf, ShapesOfLeafFunctionsAndTheirCalls) {
  const Program p = load(leaf_cases_code());
  // A call of a function that is no leaf and lies in this region is an in-region call.
  const std::string in_region = emit_instruction_text(p, 0x800068E4);
  EXPECT_NE(in_region.find(
                "if (!region_step(chain_budget, region_floor[kRegion], 0x80006920u)) [[unlikely]] return;\n"
                "  goto L_80006920;"),
            std::string::npos)
      << in_region;
  const std::string loop = emit_leaf_text(p, 0x800069A0);
  EXPECT_NE(loop.find("static void leaf_800069A0() {"), std::string::npos) << loop;
  // A loop of one block keeps CTR and the budget in locals round the loop
  // edge and writes them back when it leaves; `pc` already holds the loop
  // head, which the block stored.
  // The loop head's entry-map byte is held too, as the floor of the budget.
  EXPECT_NE(loop.find("ctr_l = c.ctr; budget_l = chain_budget; floor_l = loop_floor(0x800069A8u); "
                      "\nW_800069A8:\n  ctr_l -= 1;\n"
                      "  if (ctr_l != 0) {\n"
                      "  if (!loop_step(budget_l, floor_l)) [[unlikely]] { c.ctr = ctr_l; chain_budget "
                      "= budget_l; goto cr0_back; }\n"
                      "  goto W_800069A8;\n  }\nc.ctr = ctr_l; chain_budget = budget_l; L_800069AC:"),
            std::string::npos)
      << loop;
  EXPECT_NE(loop.find("c.pc = c.lr & ~3u;\n  goto cr0_back;"), std::string::npos);
  EXPECT_EQ(loop.find("dispatch"), std::string::npos) << "a leaf never re-dispatches";
  const std::string early = emit_leaf_text(p, 0x80006940);
  EXPECT_NE(early.find("if ((cr0_l & 0x2u) != 0) {\n  c.pc = c.lr & ~3u;\n"
                       "  goto cr0_back;\n  }"),
            std::string::npos)
      << early;
  EXPECT_TRUE(emit_leaf_text(p, 0x80006920).empty());
  // The unit that calls them carries its own copies.
  const std::vector<GeneratedFile> files = emit_program(p, 1);
  EXPECT_NE(files[0].content.find("static void leaf_80006900();"), std::string::npos);
  EXPECT_NE(files[0].content.find("// Leaf function 800069A0-800069AF."), std::string::npos);
}

TEST(TranslatorEmit, RegionFunctionHasALabelPerWordAndStoresPcAtBlockStarts) {
  const Program p = load(kRegionCode);
  const std::vector<GeneratedFile> files = emit_program(p, 3);
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0].name, "unit_00.cpp");
  EXPECT_EQ(files[3].name, "entry_00.cpp");
  EXPECT_EQ(files[6].name, "region_table.cpp");
  std::string all;
  for (const GeneratedFile& f : files) all += f.content;
  EXPECT_NE(all.find("static void* const jump_table[4096]"), std::string::npos);
  EXPECT_NE(all.find("static void* const jump_table[2368]"), std::string::npos) << "the low region";
  EXPECT_NE(all.find("    &&L_800068E0, &&L_800068E4, &&mid_block_0, &&L_800068EC,\n"), std::string::npos)
      << "block starts enter the main copy, other words the entry copy";
  EXPECT_NE(all.find("if (region_depth == 0) chain_budget = 0x400;"), std::string::npos);
  EXPECT_NE(all.find("L_800068EC:  // 4BFFFFF8\n  c.pc = 0x800068ECu;"), std::string::npos);
  EXPECT_EQ(all.find("L_800068E8:"), std::string::npos) << "no label mid-block in the main copy";
  // The entry copy works on CR as a whole: CR0 goes back before it and is
  // read again after it.
  EXPECT_NE(all.find("mid_block_0: __attribute__((cold));\n  c.cr = cr_with_field0(c.cr, cr0_l);\n"
                     "  if (region_800068E0_entry_0()) { cr0_l = c.cr >> 28; goto dispatch; }\n"
                     "  cr0_l = c.cr >> 28;\n"),
            std::string::npos);
  EXPECT_NE(all.find("c.pc = 0x8000A8E0u;\n  goto cr0_back;"), std::string::npos)
      << "falling through the region's end";

  // The entry copy, in the entry unit of its region's number: a label at every
  // word that starts no block, no store of `pc` there; a jump to a block
  // start or a re-dispatch sets `pc` and returns true, a leaving path false.
  const std::string& entry = files[4].content;  // region 0 went to the second unit
  EXPECT_NE(entry.find("bool region_800068E0_entry_0() {"), std::string::npos);
  EXPECT_NE(entry.find("    &&block_start, &&block_start, &&M_800068E8, &&block_start,\n"),
            std::string::npos);
  EXPECT_NE(entry.find("M_800068E8:  // 4182FFF8\n  if"), std::string::npos);
  EXPECT_NE(
      entry.find(
          "if (!region_step(chain_budget, region_floor[kRegion], 0x800068E0u)) [[unlikely]] return false;\n"
          "  { c.pc = 0x800068E0u; return true; }"),
      std::string::npos)
      << "the beq back to E0";
  EXPECT_NE(entry.find("  { c.pc = 0x800068ECu; return true; }\nM_800068F4:"), std::string::npos)
      << "the entry copy joins the main one at the next block start";
  EXPECT_NE(entry.find("M_8000A8DC: ;\n  c.pc = 0x8000A8E0u;\n  return false;\n}"), std::string::npos)
      << "the last word of region 0 falls through the region's end";
  EXPECT_NE(files[6].content.find("RecompiledRegion* region_table[141] = {"), std::string::npos);
  EXPECT_NE(files[6].content.find("uint8_t entry_map[ENTRY_MAP_SIZE]"), std::string::npos);
  EXPECT_NE(files[6].content.find("RegionFloors region_floor = closed_region_floors();"), std::string::npos);
  // The DOL it came from, which program entry insists on.
  char identity[160];
  std::snprintf(identity, sizeof identity,
                "const uint32_t translated_dol_entry = 0x80005308u;\n"
                "const uint64_t translated_text_fingerprint = 0x%016llXull;\n",
                static_cast<unsigned long long>(p.text_fingerprint));
  EXPECT_NE(files[6].content.find(identity), std::string::npos) << files[6].content;
  EXPECT_NE(p.text_fingerprint, 0u);
}

// The fingerprint covers every text section's place, size and bytes, and
// nothing else.
TEST(TranslatorEmit, TheTextFingerprintChangesWithTheCodeOnly) {
  auto dol = [](uint32_t word, uint32_t address, uint8_t data) {
    return test_support::DolBuilder()
        .text(0, address, words_to_bytes({word, 0x4E800020}))
        .data(0, 0x80100000, {data, 2, 3, 4})
        .entry(0x80005308)
        .build();
  };
  const std::vector<uint8_t> base = dol(0x38600001, 0x800068E0, 1);
  const uint64_t fingerprint = dol_text_fingerprint(base.data(), base.size());
  EXPECT_NE(fingerprint, 0u);
  const std::vector<uint8_t> other_data = dol(0x38600001, 0x800068E0, 9);
  EXPECT_EQ(dol_text_fingerprint(other_data.data(), other_data.size()), fingerprint);
  for (const std::vector<uint8_t>& other : {dol(0x38600002, 0x800068E0, 1), dol(0x38600001, 0x800068E4, 1)}) {
    EXPECT_NE(dol_text_fingerprint(other.data(), other.size()), fingerprint);
  }
  EXPECT_EQ(dol_text_fingerprint(base.data(), 0x104), 0u);  // the file ends inside text 0
}

// The words that the analysis makes block starts beyond branch targets, so
// that computed jumps and calls and the run loop's returns reach them in the
// main copy: the word after an sc or an untranslated word, a region's first
// word, what a data table points at, what a lis and an addi or ori build, and
// the cases of a table of offsets that such a pair points at. Not every word
// after a jump: each label costs compile time.
TEST(TranslatorAnalysis, LikelyComputedTargetsStartBlocks) {
  // E0 lis r4,0x8000 | E4 addi r4,r4,0x6900 (F0+0x10) | E8 lis r5,0x8000 | EC ori r5,r5,0x6910
  // F0 mtctr r4 | F4 bctr | F8 sc | FC nop | 100 nop | 104 icbi 0,r3 | 108 0 | 10C nop
  // 110 nop | 114 nop | 118 nop (pointed at by the data section) | 11C nop | 120 nop
  // 124 lis r6,0x8031 | 128 addi r6,r6,0 (a table of offsets from 0x80310000) | 12C b 138
  // 130 nop | 134 b 138 | 138 nop | 13C nop
  const uint32_t nop = 0x60000000, icbi = 0x7C001FAC;
  ASSERT_TRUE(goes_unhandled(icbi));
  const std::vector<uint32_t> code = {0x3C808000, 0x38846900, 0x3CA08000, 0x60A56910, 0x7C8903A6, 0x4E800420,
                                      0x44000002, nop,        nop,        icbi,       0,          nop,
                                      nop,        nop,        nop,        nop,        nop,        0x3CC08031,
                                      0x38C60000, 0x4800000C, nop,        0x48000004, nop,        nop};
  const uint32_t table = 0x80310000;
  test_support::DolBuilder dol;
  dol.text(0, 0x800068E0, words_to_bytes(code))
      .text(1, 0x80005308, words_to_bytes({0x4E800020}))
      .data(0, 0x80300000, words_to_bytes({0x80006918, 0x12345678, 0x80006902, 0x80300000}))
      // Offsets: a case after a jump, a word that the code before falls
      // into, then a misaligned one that ends the table.
      .data(1, table, words_to_bytes({0x80006930 - table, 0x8000693C - table, 1, 0x800068F8 - table}))
      .entry(0x80005308);
  Program p;
  std::string error;
  ASSERT_TRUE(load_dol(dol.build(), Layout{}, p, error)) << error;
  analyse(p);
  struct Row {
    uint32_t address;
    bool block_start;
  } rows[] = {
      {0x800068E0, true},   // a region's first word
      {0x800068E4, false},  // the lis pairs and the bctr
      {0x800068F0, false},  //
      {0x800068F4, false},  //
      {0x800068F8, false},  // after bctr
      {0x800068FC, true},   // after sc
      {0x80006900, true},   // lis + addi
      {0x80006904, false},  //
      {0x80006908, false},  // after an untranslated word, but no code
      {0x8000690C, true},   // the first word with code after it
      {0x80006910, true},   // lis + ori
      {0x80006914, false},  //
      {0x80006918, true},   // a data word points here
      {0x8000691C, false},  //
      {0x80006930, true},   // a case of the table of offsets
      {0x80006934, false},  //
      {0x8000693C, false},  // in the table, but the word before falls into it
  };
  for (const Row& r : rows) EXPECT_EQ(p.is_block_start(r.address), r.block_start) << std::hex << r.address;
  EXPECT_EQ(p.function_starts, std::vector<uint32_t>{0x80005308}) << "no new guest functions";
}

// E0 fadd | E4 fmul | E8 mtmsr r3 | EC fadd | F0 beq E0 | F4 fadd | F8 psq_l f1,0(r3),0,0 | FC blr
TEST(TranslatorEmit, OneFloatingPointTestPerBlockUntilMtmsr) {
  const Program p =
      load({0xFC21102A, 0xFC6100B2, 0x7C600124, 0xFC21102A, 0x4182FFF0, 0xFC21102A, 0xE0230000, 0x4E800020});
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  // The main copy's test and the entry copy's call of it.
  auto count = [&all](uint32_t address) {
    size_t n = 0;
    for (const std::string& call : {std::format("fp_unavailable_check(m, 0x{:08X}u)", address),
                                    std::format("fp_refused(0x{:08X}u)", address)}) {
      for (size_t at = all.find(call); at != std::string::npos; at = all.find(call, at + 1)) ++n;
    }
    return n;
  };
  EXPECT_EQ(count(0x800068E0), 1u) << "the block's first FP instruction";
  EXPECT_EQ(count(0x800068E4), 1u) << "the entry copy only: entered there, nothing was tested";
  EXPECT_EQ(count(0x800068EC), 2u) << "after mtmsr, in both copies";
  EXPECT_EQ(count(0x800068F4), 1u) << "a new block";
  EXPECT_EQ(count(0x800068F8), 1u) << "the entry copy only";
  EXPECT_NE(all.find("if (psq_float_window(c.hid2, c.gqr[0], fm_l, ea)) [[likely]] {\n"
                     "      e = pair_at(ram_l, ea);\n    } else {\n"
                     "      const PsPair q = psq_load_pair(m, 1, ea, false, 0, 0x800068F8u, kNoUpdate);"),
            std::string::npos)
      << "floats in place, the other types out of line";
  EXPECT_NE(all.find("M_800068F8:"), std::string::npos);
  EXPECT_NE(all.find("    psq_load_quantized(m, 1, ea, false, 0, 0x800068F8u);\n"
                     "    if (static_cast<uint32_t>(c.pending) != 0) return false;\n",
                     all.find("M_800068F8:")),
            std::string::npos)
      << "the entry copy calls the out-of-line form";
}

// E0 fadd | E4 (mtmsr r3 or addi r4,r4,1) | E8 bdnz E0 | EC blr
TEST(TranslatorEmit, ALoopThatBeginsWithFloatingPointTestsMsrOnTheWayIn) {
  const std::string test = "if ((c.msr & 0x2000u) == 0 && !fp_unavailable_check(m, 0x800068E0u))";
  for (const bool mtmsr : {false, true}) {
    const Program p = load({0xFC21102A, mtmsr ? 0x7C600124u : 0x38840001u, 0x4200FFF8, 0x4E800020});
    std::string all;
    for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
    const size_t start = all.find("L_800068E0:");
    ASSERT_NE(start, std::string::npos) << all;
    const size_t head = all.find("W_800068E0:", start);
    const size_t at = all.find(test, start);
    ASSERT_NE(at, std::string::npos) << all;
    if (mtmsr) {
      // MSR may change inside: the test stays in the loop, or there is none.
      EXPECT_TRUE(head == std::string::npos || at > head) << all;
    } else {
      ASSERT_NE(head, std::string::npos) << all;
      EXPECT_LT(at, head) << all;
      const size_t end = all.find("\n}\n", head);
      EXPECT_GT(all.find(test, head), end) << "none inside the loop: " << all;
    }
  }
}

// E0 stw r3,0(r4) | E4 stb r3,1(r4) | E8 lwz r5,4(r4) | EC blr
TEST(TranslatorEmit, ABlockTestsEachAccessAgainstTheEndTheSwitchesKeep) {
  const Program p = load({0x90640000, 0x98640001, 0x80A40004, 0x4E800020});
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  const size_t main = all.find("  // 90640000\n");
  ASSERT_NE(main, std::string::npos);
  const std::string body = all.substr(main, all.find("\n}\n", main) - main);
  auto count = [&body](std::string_view text) {
    size_t n = 0;
    for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("store_fits<uint32_t>(ram_l, ea, sv)"), 1u) << body;
  EXPECT_EQ(count("store_fits<uint8_t>(ram_l, ea, sv)"), 1u) << body;
  EXPECT_EQ(count("load_fits<uint32_t>(ea)"), 1u) << body;
  EXPECT_EQ(count("v = load_at<uint32_t>(ram_l, ea);"), 1u) << body;
  // The ends are read where they are tested, so a slow path that changes
  // the switches (a device register) leaves only the RAM base the block
  // holds to read again.
  EXPECT_NE(body.find("store_slow<uint8_t>(ea, sv); ram_l = g_machine.ram; \n"), std::string::npos) << body;
  EXPECT_NE(body.find("v = load_slow<uint32_t>(ea); ram_l = g_machine.ram; \n"), std::string::npos) << body;
  EXPECT_EQ(count("ram_l = g_machine.ram;"), 4u) << body;
  EXPECT_EQ(count("fastmem_flags"), 0u) << body;
  // The entry copy calls the out-of-line accessors, which test the switches
  // themselves, each access one statement.
  const size_t entry = all.find("M_800068E4:");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_NE(all.find("  guest_write8(c.gpr[4] + 0x00000001u, static_cast<uint8_t>(c.gpr[3]));\n", entry),
            std::string::npos);
  EXPECT_NE(all.find("  c.gpr[5] = guest_read32(c.gpr[4] + 0x00000004u);\n", entry), std::string::npos);
}

// E0 lwzu r5,4(r4) | E4 bdnz E0 | E8 blr
TEST(TranslatorEmit, ALoopTestsItsLoadsAgainstABoundReadOnce) {
  const Program p = load({0x84A40004, 0x4200FFFC, 0x4E800020});
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  // The loop as it is, where the test before it sends the run (the copy
  // without access tests comes before it).
  const size_t head =
      all.find("ldb4_l = load_limit<uint32_t>(fastmem_flags); floor_l = loop_floor(0x800068E0u); \n");
  ASSERT_NE(head, std::string::npos) << all;
  const size_t test = all.find("if (load_below(ldb4_l, ea)) [[likely]] {", all.find("W_800068E0:\n", head));
  ASSERT_NE(test, std::string::npos) << all;
  // After the slow read the limit is derived again: a device may have
  // changed the switches.
  const size_t slow = all.find("v = load_slow<uint32_t>(ea);", test);
  ASSERT_NE(slow, std::string::npos);
  EXPECT_LT(all.find("ldb4_l = load_limit<uint32_t>(fastmem_flags);", slow), all.find("}", slow));
  EXPECT_NE(all.find("goto W_800068E0;", slow), std::string::npos);
}

// E0 lwzu r5,4(r4) or addic r4,r4,1 | E4 cmplw cr7,r5,r6 | E8 bgt cr7,E0 | EC blr
TEST(TranslatorEmit, ALoopsCompareSetsCrFromABaseUnlessTheLoopChangesXer) {
  struct Row {
    uint32_t first;
    const char* compare;
  } rows[] = {
      {0x84A40004, "cr_l = crb_l | (compare_unsigned_expect<4u, true>(gpr5, gpr6) << 0u);"},
      // addic sets XER.CA: SO is read at each compare, as before.
      {0x30840001, "set_cr_field(cr_l, 7, compare_unsigned_expect<4u, true>(gpr5, gpr6) | (xer_l >> 31));"},
  };
  for (const Row& row : rows) {
    const Program p = load({row.first, 0x7F853040, 0x419DFFF8, 0x4E800020});
    std::string all;
    for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
    const size_t head = all.find("W_800068E0:\n");
    ASSERT_NE(head, std::string::npos) << all;
    const size_t compare = all.find(row.compare, head);
    EXPECT_NE(compare, std::string::npos) << all;
    EXPECT_NE(all.find("if ((cr_l & 0x00000004u) != 0) {", compare), std::string::npos) << all;
  }
}

// E0 cmpwi r3,0 | E4 mfcr r4 | E8 beq F0 | EC blr | F0 blr
TEST(TranslatorEmit, CrZeroLivesInALocalThatEveryWayOutWritesBack) {
  const Program p = load({0x2C030000, 0x7C800026, 0x41820008, 0x4E800020, 0x4E800020});
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  const size_t start = all.find("cr0_l = c.cr >> 28;\n  if (region_depth == 0) chain_budget = 0x400;",
                                all.find("void region_800068E0(Machine*) {"));
  ASSERT_NE(start, std::string::npos) << all;
  const std::string region = all.substr(start, all.find("\n}\n\n", start) - start);
  const size_t compare =
      region.find("cr0_l = (compare_signed(c.gpr[3], 0x00000000u) | (c.xer >> 31)) & 0xFu;\n");
  ASSERT_NE(compare, std::string::npos) << region;
  // mfcr reads CR as a whole: CR0 goes back first and is read again after.
  EXPECT_NE(region.find("  c.cr = cr_with_field0(c.cr, cr0_l);\n  c.gpr[4] = c.cr;\n  cr0_l = c.cr >> 28;\n",
                        compare),
            std::string::npos)
      << region;
  EXPECT_NE(region.find("if ((cr0_l & 0x2u) != 0) {", compare), std::string::npos) << region;
  EXPECT_EQ(region.find("(c.cr & "), std::string::npos) << "a branch on CR0 tests the local";
  // Every way out of the function goes through the one return, which
  // writes CR0 back first.
  auto count = [&region](std::string_view s) {
    size_t n = 0;
    for (size_t at = region.find(s); at != std::string::npos; at = region.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_GT(count("goto cr0_back;"), 2u);
  EXPECT_EQ(count("return;"), 1u) << region;
  EXPECT_NE(region.find("cr0_back:\n  c.cr = cr_with_field0(c.cr, cr0_l);\n  return;"), std::string::npos);
}

// E0 stw r9,12(r1) | E4 stw r4,8(r1) | E8 lfd f0,8(r1) | EC lfd f1,8(r3) | F0 lfd f2,0(r1) | F4 blr
TEST(TranslatorEmit, DoubleStoredAsTwoWordsIsReadAsTwoWords) {
  const Program p = load({0x9121000C, 0x90810008, 0xC8010008, 0xC8230008, 0xC8410000, 0x4E800020});
  auto text = [&p](uint32_t address) { return emit_instruction_text(p, address); };
  EXPECT_NE(text(0x800068E8).find("v = load_words_at(g_machine.ram, ea);"), std::string::npos)
      << "the integer to floating conversion's read";
  EXPECT_NE(text(0x800068EC).find("v = load_at<uint64_t>(g_machine.ram, ea);"), std::string::npos)
      << "another base register";
  EXPECT_NE(text(0x800068F0).find("v = load_at<uint64_t>(g_machine.ram, ea);"), std::string::npos)
      << "words stored elsewhere";
}

// In a loop's copy without access tests the double read back is read from
// where its two words were stored: from the locals the copy keeps them in
// where their place stays put (written back to it on the way out), else as
// the two words from host addresses of the form their stores took, the
// second at its own offset, so that the host compiler takes the stored
// values.
//   E0 mtctr r5 | E4 stw r9,12(rB) | E8 stw r4,8(rB) | EC lfd f0,8(rB)
//   F0 addi r9,r9,1 (rB r1) or addi r10,r10,16 (rB r10) | F4 bdnz E4 | F8 blr
TEST(TranslatorEmit, ALoopsDoubleStoredAsTwoWordsIsReadWhereTheyWereStored) {
  struct Row {
    std::vector<uint32_t> words;
    std::vector<std::string> copy;  // in the copy without access tests
  };
  const Row rows[] = {
      {{0x7CA903A6, 0x9121000C, 0x90810008, 0xC8010008, 0x39290001, 0x4200FFF0, 0x4E800020},
       {"    kw_1_12 = gpr9;", "    kw_1_8 = gpr4;",
        "    const uint64_t v = uint64_t{kw_1_8} << 32 | kw_1_12;", "held_word(c.gpr[1], 8) = kw_1_8;",
        "held_word(c.gpr[1], 12) = kw_1_12;"}},
      {{0x7CA903A6, 0x912A000C, 0x908A0008, 0xC80A0008, 0x394A0010, 0x4200FFF0, 0x4E800020},
       {"direct_at(ram_l, int64_t{gpr10} + 12);\n    direct_store<uint32_t>(at, gpr9);",
        "uint8_t* const at = direct_at(ram_l, int64_t{gpr10} + 8);\n"
        "    uint8_t* const at4 = direct_at(ram_l, int64_t{gpr10} + 12);\n"
        "    const uint64_t v = load_words_from(at, at4);"}},
  };
  for (const Row& row : rows) {
    std::string all;
    for (const GeneratedFile& f : emit_program(load(row.words), 1)) all += f.content;
    const size_t fast = all.find("F_800068E4:\n");
    ASSERT_NE(fast, std::string::npos) << all;
    const std::string copy = all.substr(fast, all.find("W_800068E4:", fast) - fast);
    for (const std::string& want : row.copy)
      EXPECT_NE(copy.find(want), std::string::npos) << want << "\n" << copy;
  }
}

// A counted loop whose base moves by its stride runs a copy without access
// tests when one test before it finds the whole range direct: a bdnz loop, a
// loop that ends in a compare of its moving base with a bound and a bne, one
// whose base is a register plus a byte it loads, and one that counts down
// with addic. and a bne. A loop that writes an
// SPR (here GQR0) keeps its tests.
//   E0 mtctr r5 | E4 lwzu r6,4(r3) | E8 add r4,r4,r6 | EC bdnz E4 | F0 blr
//   E0 addi r5,r3,16 | E4 lwzu r6,4(r3) | E8 add r4,r4,r6 | EC cmplw r3,r5 | F0 bne E4 | F4 blr
//   E0 mtctr r5 | E4 lbzu r6,1(r3) | E8 lwzx r7,r8,r6 | EC add r4,r4,r7 | F0 bdnz E4 | F4 blr
//   E0 nop | E4 lwzu r6,4(r3) | E8 add r4,r4,r6 | EC addic. r5,r5,-1 | F0 bne E4 | F4 blr
TEST(TranslatorEmit, ACountedLoopTestsItsRangeOnceBeforeItStarts) {
  struct Row {
    std::vector<uint32_t> words;
    std::string test;   // the test before the loop, empty when it keeps its tests
    std::string after;  // the block after the loop
  } rows[] = {
      {{0x7CA903A6, 0x84C30004, 0x7C843214, 0x4200FFF8, 0x4E800020},
       "loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[3], 4, 8, 4, c.ctr)",
       "L_800068F0"},
      {{0x7CA903A6, 0x7CF0E3A6, 0x84C30004, 0x7C843214, 0x4200FFF4, 0x4E800020}, "", ""},
      {{0x38A30010, 0x84C30004, 0x7C843214, 0x7C032840, 0x4082FFF4, 0x4E800020},
       "loop_passes(c.gpr[3] + 0x00000004u, c.gpr[5], 4, kWhileNe) != 0 && "
       "loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[3], 4, 8, 4, "
       "loop_passes(c.gpr[3] + 0x00000004u, c.gpr[5], 4, kWhileNe))",
       "L_800068F4"},
      {{0x7CA903A6, 0x8CC30001, 0x7CE8302E, 0x7C843A14, 0x4200FFF4, 0x4E800020},
       "loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[3], 1, 2, 1, c.ctr) && "
       "loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[8], 0, 259, 0, c.ctr)",
       "L_800068F4"},
      {{0x60000000, 0x84C30004, 0x7C843214, 0x34A5FFFF, 0x4082FFF4, 0x4E800020},
       "loop_passes(c.gpr[5] + 0xFFFFFFFFu, 0x00000000u, -1, kWhileNe) != 0 && "
       "loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[3], 4, 8, 4, "
       "loop_passes(c.gpr[5] + 0xFFFFFFFFu, 0x00000000u, -1, kWhileNe))",
       "L_800068F4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words[1]);
    const Program p = load(row.words);
    std::string all;
    for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
    const size_t fast = all.find("F_800068E4:\n");
    EXPECT_EQ(fast != std::string::npos, !row.test.empty()) << all;
    if (row.test.empty()) continue;
    EXPECT_NE(all.find("if (!(" + row.test + ")) goto W_800068E4;"), std::string::npos) << all;
    const std::string copy = all.substr(fast, all.find("W_800068E4:", fast) - fast);
    EXPECT_NE(copy.find("direct_load<uint32_t>(at)"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("load_below("), std::string::npos) << copy;
    EXPECT_NE(copy.find("goto F_800068E4;"), std::string::npos) << copy;
    EXPECT_NE(copy.find("goto " + row.after + ";"), std::string::npos) << copy;
  }
}

// In the copy without tests, an access through a register the pass set to
// another plus a constant is addressed from that other register as the pass
// began with it, so the host folds the constant into the access; once that
// register has moved, the access keeps its own base.
//   E0 mtctr r5 | E4 addi r8,r3,8 | E8 lwz r6,4(r8) | EC addi r3,r3,16 | F0 lwz r7,-4(r3)
//   F4 add r4,r4,r6 | F8 bdnz E4 | FC blr
TEST(TranslatorEmit, AHoistedAccessIsAddressedFromTheRegisterThePassBeganWith) {
  const Program p =
      load({0x7CA903A6, 0x39030008, 0x80C80004, 0x38630010, 0x80E3FFFC, 0x7C843214, 0x4200FFEC, 0x4E800020});
  std::string all;
  for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
  EXPECT_NE(
      all.find("if (!(loop_range_below(fastmem_flags.load_end<uint8_t>(), c.gpr[3], 12, 16, 16, c.ctr)"),
      std::string::npos)
      << all;
  const size_t fast = all.find("F_800068E4:\n");
  ASSERT_NE(fast, std::string::npos) << all;
  const std::string copy = all.substr(fast, all.find("W_800068E4:", fast) - fast);
  EXPECT_NE(copy.find("direct_at(ram_l, int64_t{gpr3} + 12);"), std::string::npos) << copy;
  EXPECT_NE(copy.find("direct_at(ram_l, int64_t{gpr3} + -4);"), std::string::npos) << copy;
  EXPECT_EQ(copy.find("int64_t{gpr8}"), std::string::npos) << copy;
}

// The sure passes of a loop address a base that only an addi of itself
// moves through its host address, stepped with it; the first such base that
// moves counts them. A base an update form moves keeps its widened sum, and
// one the pass moves forth and back leaves the count to CTR.
//   E0 mtctr r5 | E4 lwz r6,0(r3) | E8 add r4,r4,r6 | EC addi r3,r3,4 | F0 bdnz E4 | F4 blr
//   E0 mtctr r5 | E4 lwzu r6,4(r3) | E8 add r4,r4,r6 | EC bdnz E4 | F0 blr
//   E0 mtctr r5 | E4 lwz r6,0(r3) | E8 add | EC addi r3,r3,8 | F0 lwz r6,-4(r3) | F4 add | F8 addi r3,r3,-8
//   | FC bdnz E4 | 100 blr
TEST(TranslatorEmit, ASurePassStepsTheHostAddressOfABaseMovedByAddi) {
  const struct {
    std::vector<uint32_t> words;
    std::vector<std::string> present, absent;
  } rows[] = {
      {{0x7CA903A6, 0x80C30000, 0x7C843214, 0x38630004, 0x4200FFF4, 0x4E800020},
       {"hb_3 = direct_at(ram_l, int64_t{gpr3} + 0);", "hb_end = hb_3 + int64_t{ctr_l - steady_l} * 4;",
        "(hb_3 + 0);", "hb_3 += 4;", "if (hb_3 != hb_end) goto P_800068E4;"},
       {"at = direct_at(ram_l, int64_t{gpr3}"}},
      {{0x7CA903A6, 0x84C30004, 0x7C843214, 0x4200FFF8, 0x4E800020},
       {"if (ctr_l != steady_l) goto P_800068E4;"},
       {"hb_"}},
      {{0x7CA903A6, 0x80C30000, 0x7C843214, 0x38630008, 0x80C3FFFC, 0x7C843214, 0x3863FFF8, 0x4200FFE8,
        0x4E800020},
       {"(hb_3 + 0);", "(hb_3 + -4);", "hb_3 += 8;", "hb_3 += -8;",
        "if (ctr_l != steady_l) goto P_800068E4;"},
       {"hb_end"}},
  };
  for (const auto& row : rows) {
    std::string all;
    for (const GeneratedFile& f : emit_program(load(row.words), 1)) all += f.content;
    const size_t begin = all.find("steady_l = loop_sure_passes("), end = all.find("F_800068E4:\n");
    ASSERT_NE(begin, std::string::npos) << all;
    ASSERT_NE(end, std::string::npos) << all;
    const std::string sure = all.substr(begin, end - begin);
    for (const std::string& text : row.present)
      EXPECT_NE(sure.find(text), std::string::npos) << text << "\n" << sure;
    for (const std::string& text : row.absent)
      EXPECT_EQ(sure.find(text), std::string::npos) << text << "\n" << sure;
  }
}

// A loop's quantized accesses through a base it loads keep their address
// tests, but read the test of the switches and the GQR once, where the loop
// begins, unless the loop writes the GQR.
//   E0 mtctr r5 | E4 lwzu r6,4(r3) | E8 psq_l f1,0(r6),0,0 | EC psq_st f1,0(r6),0,0 | F0 bdnz E4 | F4 blr
//   the same with E4 mtspr GQR0,r7 first in the loop
TEST(TranslatorEmit, ALoopReadsItsQuantizedSwitchTestOnce) {
  for (const bool writes_gqr : {false, true}) {
    SCOPED_TRACE(writes_gqr);
    std::vector<uint32_t> words = {0x7CA903A6, 0x84C30004, 0xE0260000, 0xF0260000, 0x4200FFF4, 0x4E800020};
    if (writes_gqr) {
      words.insert(words.begin() + 1, 0x7CF0E3A6);
      words[5] = 0x4200FFF0;
    }
    std::string all;
    for (const GeneratedFile& f : emit_program(load(words), 1)) all += f.content;
    const std::string read = "qld0_l = loop_psq_load_open(c.hid2, c.gqr[0], fastmem_flags);";
    EXPECT_EQ(all.find(read) != std::string::npos, !writes_gqr) << all;
    EXPECT_EQ(all.find("if (qld0_l & psq_float_at(ea)) [[likely]] {") != std::string::npos, !writes_gqr);
    EXPECT_EQ(all.find("if (!psq_store_float_pair_if(qst0_l, ram_l, ea, vp_1)) [[unlikely]] {") !=
                  std::string::npos,
              !writes_gqr);
    if (writes_gqr) {
      EXPECT_NE(all.find("psq_float_window(hid2_l, gqr0, fm_l, ea)"), std::string::npos) << all;
    }
  }
}

// A hoisted loop's pair load whose address stays put is read once before
// the loop, in a copy entered when the loop's stores are found apart from
// it; the copy that reads it every pass stays for when they are not. With
// no store there is nothing to test, and that copy is the only one.
//   E0 mtctr r5 | E4 psq_l f2,0(r6),0,0 | E8 psq_l f1,0(r3),0,0 | EC ps_mul f1,f1,f2
//   F0 psq_st f1,0(r4),0,0 (or nop) | F4 addi r3,r3,8 | F8 addi r4,r4,8 | FC bdnz E4 | 100 blr
TEST(TranslatorEmit, ALoopReadsAPairThatStaysPutOnce) {
  for (const bool stores : {true, false}) {
    SCOPED_TRACE(stores);
    const Program p = load({0x7CA903A6, 0xE0460000, 0xE0230000, 0x102100B2, stores ? 0xF0240000 : 0x60000000,
                            0x38630008, 0x38840008, 0x4200FFE8, 0x4E800020});
    std::string all;
    for (const GeneratedFile& f : emit_program(p, 1)) all += f.content;
    const std::string apart = "if (!(loop_apart(c.gpr[6], 0, 8, c.gpr[4], 0, 8, 8, c.ctr))) goto F_800068E4;";
    EXPECT_EQ(all.find(apart) != std::string::npos, stores) << all;
    const size_t read = all.find("vi_800068E4 = pair_from(direct_at(ram_l, int64_t{gpr6} + 0));");
    const size_t settled = all.find("S_800068E4:\n"), fast = all.find("F_800068E4:\n");
    ASSERT_NE(read, std::string::npos) << all;
    ASSERT_NE(fast, std::string::npos) << all;
    EXPECT_EQ(settled != std::string::npos, stores);
    const size_t once = stores ? settled : fast;
    ASSERT_NE(once, std::string::npos);
    EXPECT_LT(read, once);
    const std::string copy = all.substr(once, all.find(stores ? "F_800068E4:" : "W_800068E4:", once) - once);
    EXPECT_NE(copy.find("const PairF e = vi_800068E4;"), std::string::npos) << copy;
    EXPECT_NE(copy.find("goto " + std::string(stores ? "S" : "F") + "_800068E4;"), std::string::npos) << copy;
    if (stores) {
      const std::string every = all.substr(fast, all.find("W_800068E4:", fast) - fast);
      EXPECT_EQ(every.find("vi_800068E4"), std::string::npos) << every;
    }
  }
}

// Two runs of a hoisted loop doing the same to adjacent pairs of each base
// are joined on QuadF: through two bases in a copy entered when the loads
// are found apart from the stores (the copy as it is stays for when they
// are not), through one base in the copy without tests itself; runs whose
// pairs are not adjacent stay as they are.
//   E0 mtctr r5 | E4 psq_l f1,0(r3) | E8 psq_st f1,0(r4) | EC psq_l f1,8(r3)
//   F0 psq_st f1,8(r4) | F4 addi r3,r3,16 | F8 addi r4,r4,16 | FC bdnz E4 | 100 blr
//   and E4 psq_l f1,0(r3) | E8 ps_neg f1,f1 | EC psq_st f1,0(r3) | F0 psq_l f1,8(r3)
//   F4 ps_neg f1,f1 | F8 psq_st f1,8(r3) | FC addi r3,r3,16 | 100 bdnz E4 | 104 blr
TEST(TranslatorEmit, ALoopJoinsTheAccessesOfAdjacentPairs) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    bool joined, tested;
  } const cases[] = {
      {"a copy between two bases",
       {0x7CA903A6, 0xE0230000, 0xF0240000, 0xE0230008, 0xF0240008, 0x38630010, 0x38840010, 0x4200FFE8,
        0x4E800020},
       true,
       true},
      {"pairs not adjacent",
       {0x7CA903A6, 0xE0230000, 0xF0240000, 0xE0230010, 0xF0240010, 0x38630018, 0x38840018, 0x4200FFE8,
        0x4E800020},
       false,
       false},
      {"in place through one base",
       {0x7CA903A6, 0xE0230000, 0x10200850, 0xF0230000, 0xE0230008, 0x10200850, 0xF0230008, 0x38630010,
        0x4200FFE4, 0x4E800020},
       true,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string all;
    for (const GeneratedFile& f : emit_program(load(k.words), 1)) all += f.content;
    const size_t fast = all.find("F_800068E4:\n");
    ASSERT_NE(fast, std::string::npos) << all;
    const std::string apart =
        "if (!(loop_apart(c.gpr[3], 0, 16, c.gpr[4], 0, 16, 16, c.ctr, 16))) goto F_800068E4;";
    EXPECT_EQ(all.find(apart) != std::string::npos, k.tested) << all;
    EXPECT_EQ(all.find("J_800068E4:\n") != std::string::npos, k.tested) << all;
    EXPECT_EQ(all.find("QuadF q_1 = quad_from(direct_at(ram_l, int64_t{gpr3} + 0));") != std::string::npos,
              k.joined)
        << all;
    // The copy without tests joins through one base and keeps two apart.
    const std::string copy = all.substr(fast, all.find("W_800068E4:", fast) - fast);
    EXPECT_EQ(copy.find("quad_from") != std::string::npos, k.joined && !k.tested) << copy;
    if (k.joined) {
      EXPECT_NE(all.find(k.tested ? "put_float_quad_at(direct_at(ram_l, int64_t{gpr4} + 0), q_1);"
                                  : "put_float_quad_at(direct_at(ram_l, int64_t{gpr3} + 0), q_1);"),
                std::string::npos)
          << all;
      EXPECT_NE(all.find("vp_1 = second_of(q_1);"), std::string::npos) << all;
    }
  }
}

// With the forms check's tables the entry copy holds the block starts too,
// each storing its own pc, and the tables name its parts and the unit's
// leaf copies; without them it holds neither.
TEST(TranslatorEmit, FormsTranslationCarriesEveryWordAndItsTables) {
  const Program p = load(kRegionCode);
  for (const bool forms : {false, true}) {
    SCOPED_TRACE(forms);
    const std::vector<GeneratedFile> files = emit_program(p, 1, 1, forms);
    ASSERT_EQ(files.size(), 3u);
    const std::string& unit = files[0].content;
    const std::string& entry = files[1].content;
    const std::string& table = files[2].content;
    EXPECT_EQ(entry.find("M_800068E0:  // 48000011\n  c.pc = 0x800068E0u;\n") != std::string::npos, forms)
        << entry;
    EXPECT_EQ(table.find("{0x800068E0u, 0x8000A8E0u, region_800068E0_entry_0},") != std::string::npos, forms);
    EXPECT_EQ(unit.find("    {0x800068F0u, leaf_800068F0},") != std::string::npos, forms) << unit;
  }
}

TEST(TranslatorEmit, SameInputSameBytes) {
  const Program p = load(kRegionCode);
  const std::vector<GeneratedFile> a = emit_program(p, 4);
  const std::vector<GeneratedFile> b = emit_program(load(kRegionCode), 4);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_TRUE(a[i].content == b[i].content) << a[i].name;
  }
}

// Code in the low region and regions 0, 1 and 3, dealt to two units: the
// threads that write the regions give the files one thread writes.
TEST(TranslatorEmit, SameBytesOnAnyNumberOfThreads) {
  test_support::DolBuilder dol;
  dol.text(0, 0x800068E0, words_to_bytes(kRegionCode))
      .text(1, 0x8000A8E0, words_to_bytes({0x38600002, 0x48008001, 0x4E800020}))
      .text(2, 0x800128E0, words_to_bytes({0x2C030000, 0x4182FFFC, 0x4E800020}))
      .text(3, 0x80005308, words_to_bytes({0x4E800020}))
      .entry(0x80005308);
  Program p;
  std::string error;
  ASSERT_TRUE(load_dol(dol.build(), Layout{}, p, error)) << error;
  analyse(p);
  const std::vector<GeneratedFile> one = emit_program(p, 2, 1);
  for (int jobs : {2, 3, 8}) {
    const std::vector<GeneratedFile> many = emit_program(p, 2, jobs);
    ASSERT_EQ(many.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(many[i].name, one[i].name);
      EXPECT_TRUE(many[i].content == one[i].content) << one[i].name << " on " << jobs << " threads";
    }
  }
  // The low region, then regions 0, 1 and 3 in turn.
  EXPECT_NE(one[0].content.find("// Guest words 8000A8E0"), std::string::npos);
  EXPECT_NE(one[1].content.find("// Guest words 800128E0"), std::string::npos);
}

TEST(TranslatorLoad, RefusesBadInput) {
  std::string error;
  Program p;
  EXPECT_FALSE(load_dol(std::vector<uint8_t>(0x80, 0), Layout{}, p, error));
  EXPECT_NE(error.find("header"), std::string::npos);
  test_support::DolBuilder dol;
  dol.text(0, 0x800068E0, words_to_bytes(kRegionCode)).entry(0x80005308);
  std::vector<uint8_t> bytes = dol.build();
  bytes.resize(bytes.size() - 8);  // the section's last words are cut off
  EXPECT_FALSE(load_dol(bytes, Layout{}, p, error));
  EXPECT_NE(error.find("outside the file"), std::string::npos) << error;
  test_support::DolBuilder with_data;
  with_data.text(0, 0x800068E0, words_to_bytes(kRegionCode)).data(3, 0x80300000, {1, 2, 3, 4, 5, 6, 7, 8});
  bytes = with_data.build();
  bytes.resize(bytes.size() - 4);
  EXPECT_FALSE(load_dol(bytes, Layout{}, p, error));
  EXPECT_NE(error.find("data section 3 lies outside the file"), std::string::npos) << error;
  Layout bad;
  bad.region_end = 0x82000000;
  EXPECT_FALSE(load_dol(dol.build(), bad, p, error));
}

}  // namespace

// Quick states' upper layers through their tables: rows nobody registered are
// skipped, a fake upper subsystem's registered row is saved and loaded in its
// place in the table, and the quick-state hooks are called around a save and
// a load (and give their empty answers while the table is empty).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/quick_state.h"
#include "program/program_main.h"

namespace {

namespace fs = std::filesystem;

struct FakeUpper {
  std::vector<std::string> calls;
  std::vector<uint8_t> loaded;
};
// Global because the callbacks below capture nothing and have no argument that could lead them to
// a test's own object. SetUp clears it, so calls from one test don't show up in the next.
FakeUpper fake;

size_t fake_size() { return 3; }
// Writes exactly the three bytes that fake_size announces; they differ from each other, so a load
// with swapped or shifted bytes is noticed.
void fake_save(uint8_t* d) {
  d[0] = 0xA1;
  d[1] = 0xB2;
  d[2] = 0xC3;
}
void fake_load(const uint8_t* s) { fake.loaded.assign(s, s + 3); }

// The entries are matched to the fields of QuickStateHooks by position, so their order must follow
// that struct.
const QuickStateHooks kFakeHooks{
    [](Machine*) { fake.calls.push_back("held list"); },
    [](const char*) { fake.calls.push_back("record start"); },
    [] { fake.calls.push_back("record stop"); },
    [] { return false; },
    [] { return false; },
    [](Machine*) { fake.calls.push_back("fixups"); },
    [] { fake.calls.push_back("gx loaded"); },
    [](const uint8_t*) { return true; },
    [] { return false; },
};

// The tags of a state file's sections, in file order.
std::vector<std::string> section_tags(const std::string& path) {
  // Steps from one section header to the next by the size each one stores; nothing pads the data
  // in between. A file that can't be opened gives an empty list.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> tags;
  size_t at = sizeof(QuickStateHeader);
  while (at + sizeof(QuickStateSectionHeader) <= b.size()) {
    // A tag is four characters without a terminator, so the length is passed explicitly.
    tags.emplace_back(reinterpret_cast<const char*>(&b[at]), 4);
    uint64_t size = 0;
    // The size is eight bytes at offset 8 of the header, low byte first: 3, 0, 0, ... gives 3, and
    // the walk moves on by the header plus 3 bytes.
    for (int i = 0; i < 8; ++i) size |= uint64_t(b[at + 8 + i]) << (8 * i);
    at += sizeof(QuickStateSectionHeader) + size;
  }
  return tags;
}

class QuickStateHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    fake = {};
    previous_ = fs::current_path();
    folder_ = fs::path(testing::TempDir()) / (std::string("quick_hooks_") + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The tests use bare file names, which land in this folder. TearDown goes back to the previous
    // folder before it deletes this one.
    fs::current_path(folder_);
    ASSERT_TRUE(machine_init(&g_machine));
    aram_alloc();
    ASSERT_TRUE(extra_regions_init(&extra_regions));
    quick_state_reset();
    // Only the machine's own rows and the fake one: no upper layer.
    for (StateBlock& block : state_blocks) {
      if (std::strncmp(block.tag, "INTR", 4) != 0 && std::strncmp(block.tag, "MMIO", 4) != 0) {
        block.size = [] { return size_t{0}; };
      }
    }
    quick_state_install_host(nullptr);
    quick_state_hooks_install(nullptr);
  }
  void TearDown() override {
    quick_state_reset();
    extra_regions_free(&extra_regions);
    aram_free();
    machine_release(&g_machine);
    fs::current_path(previous_);
    fs::remove_all(folder_);
    program_install_layer_tables();  // the real upper layers for the other tests
  }
  // Goes through the request queue as a real save does. The limit of four passes keeps a save that
  // stays pending from hanging the test, and the captured stderr is dropped.
  void save(const char* path) {
    quick_state_request_save(path);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4 && quick_state_pending.load(); ++i) quick_state_service(&g_machine);
    testing::internal::GetCapturedStderr();
  }
  // Calls the reader directly, without the queue, so the result is known at once.
  bool load(const char* path) {
    testing::internal::CaptureStderr();
    const bool ok = quick_state_read(&g_machine, path);
    testing::internal::GetCapturedStderr();
    return ok;
  }
  fs::path previous_, folder_;
};

TEST_F(QuickStateHooksTest, RegistrationTakesOnlyTheTableTags) {
  // The refusals in turn: a tag that the table lacks, one that is only the start of a table tag,
  // and a known tag without a save function.
  EXPECT_FALSE(quick_state_register_block("XYZW", fake_size, fake_save, fake_load));
  EXPECT_FALSE(quick_state_register_block("COO", fake_size, fake_save, fake_load));
  EXPECT_FALSE(quick_state_register_block("COOP", fake_size, nullptr, fake_load));
  EXPECT_TRUE(quick_state_register_block("COSP", fake_size, fake_save, fake_load));
}

TEST_F(QuickStateHooksTest, RegisteredRowTravelsInItsPlaceAndTheHooksAreCalled) {
  ASSERT_TRUE(quick_state_register_block("COKN", fake_size, fake_save, fake_load));
  quick_state_hooks_install(&kFakeHooks);
  save("s.state");
  // COKN comes straight after MMIO because the rows between them in the table have size 0.
  EXPECT_EQ(section_tags("s.state"),
            (std::vector<std::string>{"CPU ", "MEM1", "ARAM", "LCKC", "VMEM", "INTR", "MMIO", "COKN"}));
  ASSERT_TRUE(load("s.state"));
  EXPECT_EQ(fake.loaded, (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
  // One save and one load together make these three calls, in this order; no recording was asked
  // for, so its two hooks stay silent.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"held list", "fixups", "gx loaded"}));
}

TEST_F(QuickStateHooksTest, EmptyTablesLeaveOnlyTheMachineRows) {
  save("m.state");
  EXPECT_EQ(section_tags("m.state"),
            (std::vector<std::string>{"CPU ", "MEM1", "ARAM", "LCKC", "VMEM", "INTR", "MMIO"}));
  EXPECT_TRUE(load("m.state"));
  EXPECT_TRUE(fake.calls.empty());
  // With no COOP section in the file, the probe answers -1 and not 0 or 1.
  EXPECT_EQ(quick_state_is_coop("m.state"), -1);
}

}  // namespace

// Texture hook and texture pack registration: which slots reach the
// renderer, what the forwarders answer with and without the caller's
// functions, and what an empty registration installs.
#include "gx_runtime/entry/texture_entry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Tests the registration of texture hooks and of a pack source from both ends: small functions
// play the caller's part, and two install targets keep what the renderer would be given. A test
// registers a table, then calls the kept pointers as the renderer would and looks at the answers.
// The kept values are optionals, so installing an empty table can be told from installing nothing.
// The targets have to be in place before a registration can reach them, which is why SetUp
// installs them first.
std::optional<TextureHooks> g_installed_hooks;
std::optional<RendererPackSource> g_installed_pack;

const TextureEntryTargets kTargets = {
    .install_hooks = [](const TextureHooks& hooks) { g_installed_hooks = hooks; },
    .install_pack = [](const RendererPackSource& pack) { g_installed_pack = pack; },
};

int g_user = 0;

// Answers true only when handed the address of g_user, so a true result also proves which user
// pointer arrived.
bool yes(uint32_t, uint32_t, uint32_t, void* user) { return user == &g_user; }
uint64_t generation_seven(uint32_t, uint32_t, uint32_t, void*) { return 7; }
bool hash_is_five(uint32_t, uint32_t, uint32_t, uint64_t hash, void*) { return hash == 5; }
// Writes the size but leaves the pixel pointer alone, so a test may pass null for that one, though
// not for w and h.
int make_given(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t**, uint32_t* w, uint32_t* h, void*) {
  *w = 8;
  *h = 4;
  return 1;
}
int make_unhashed_pending(const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*, void*) {
  return 2;
}

class TextureEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    g_installed_hooks.reset();
    g_installed_pack.reset();
    texture_entry_targets_install(&kTargets);
  }
  void TearDown() override {
    // The registered copies outlive a test, so both are emptied before the targets are taken away.
    dol_vantor_set_texture_hooks(nullptr);
    dol_vantor_set_texture_pack_lookup(nullptr);
    texture_entry_targets_install(nullptr);
  }
};

TEST_F(TextureEntry, NullSlotsThreeToFiveStayNullAndTheFirstThreeAlwaysAnswer) {
  struct Case {
    bool lightmap, hash, make;
  };
  // Counted from zero, the three toggled members are slots three to five. The renderer sees their
  // null, whereas the first three slots hold a function whatever the caller left out.
  for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{false, false, false},
                       Case{true, true, true}}) {
    TextureHooks hooks;
    hooks.smooth_lightmap = c.lightmap ? yes : nullptr;
    hooks.hash_qualifies = c.hash ? hash_is_five : nullptr;
    hooks.make = c.make ? make_given : nullptr;
    ASSERT_TRUE(dol_vantor_set_texture_hooks(&hooks));
    ASSERT_TRUE(g_installed_hooks.has_value());
    const TextureHooks& t = *g_installed_hooks;
    EXPECT_EQ(t.smooth_lightmap != nullptr, c.lightmap);
    EXPECT_EQ(t.hash_qualifies != nullptr, c.hash);
    EXPECT_EQ(t.make != nullptr, c.make);
    EXPECT_EQ(t.user, nullptr);
    // The caller's first three slots are null: the forwarders answer no.
    ASSERT_NE(t.replaceable, nullptr);
    ASSERT_NE(t.make_unhashed, nullptr);
    ASSERT_NE(t.generation, nullptr);
    EXPECT_FALSE(t.replaceable(14, 64, 64, nullptr));
    // Null out pointers do no harm here: with no caller function behind it, the forwarder answers
    // 0.
    EXPECT_EQ(t.make_unhashed(nullptr, 64, 64, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(t.generation(14, 64, 64, nullptr), 0u);
  }
}

TEST_F(TextureEntry, ForwardersCallTheCallersFunctionsWithItsUserValue) {
  TextureHooks hooks;
  hooks.replaceable = yes;
  hooks.make_unhashed = make_unhashed_pending;
  hooks.generation = generation_seven;
  hooks.smooth_lightmap = yes;
  hooks.hash_qualifies = hash_is_five;
  hooks.make = make_given;
  hooks.user = &g_user;
  ASSERT_TRUE(dol_vantor_set_texture_hooks(&hooks));
  // Refers to the object inside the optional. The second registration below assigns over that same
  // object, so the later checks read the optional directly.
  const TextureHooks& t = *g_installed_hooks;
  EXPECT_NE(t.replaceable, &yes);  // a forwarder, not the caller's function
  // The renderer's side passes a null user, yet the answer is true: the forwarder puts in the user
  // value that was registered.
  EXPECT_TRUE(t.replaceable(14, 64, 64, nullptr));
  EXPECT_EQ(t.make_unhashed(nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(t.generation(14, 64, 64, nullptr), 7u);
  EXPECT_TRUE(t.smooth_lightmap(14, 64, 64, nullptr));
  EXPECT_TRUE(t.hash_qualifies(14, 64, 64, 5, nullptr));
  EXPECT_FALSE(t.hash_qualifies(14, 64, 64, 6, nullptr));
  uint32_t w = 0, h = 0;
  EXPECT_EQ(t.make(nullptr, 1, 1, 5, nullptr, &w, &h, nullptr), 1);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
  // The slots hold the caller's own function, whereas the renderer was given a forwarder for the
  // slots that have one.
  EXPECT_EQ(texture_hook_slots().make, &make_given);

  // A later registration replaces the process-wide copies.
  TextureHooks fewer;
  fewer.generation = generation_seven;
  ASSERT_TRUE(dol_vantor_set_texture_hooks(&fewer));
  // The first table had a replaceable function and this one has none, so the answer turns to
  // false: registrations replace each other and are not merged.
  EXPECT_FALSE(g_installed_hooks->replaceable(14, 64, 64, nullptr));
  EXPECT_EQ(g_installed_hooks->make, nullptr);
}

TEST_F(TextureEntry, NullRemovesEveryHook) {
  TextureHooks hooks;
  hooks.make = make_given;
  dol_vantor_set_texture_hooks(&hooks);
  ASSERT_TRUE(dol_vantor_set_texture_hooks(nullptr));
  const TextureHooks& t = *g_installed_hooks;
  // Unlike an empty table, which still yields three forwarders, a null registration leaves even
  // the first three slots null.
  EXPECT_EQ(t.replaceable, nullptr);
  EXPECT_EQ(t.make_unhashed, nullptr);
  EXPECT_EQ(t.generation, nullptr);
  EXPECT_EQ(t.smooth_lightmap, nullptr);
  EXPECT_EQ(t.hash_qualifies, nullptr);
  EXPECT_EQ(t.make, nullptr);
  EXPECT_EQ(texture_hook_slots().make, nullptr);
}

TEST_F(TextureEntry, RendererNotUpInstallsNothingButKeepsTheCopies) {
  texture_entry_targets_install(nullptr);
  TextureHooks hooks;
  hooks.make = make_given;
  EXPECT_FALSE(dol_vantor_set_texture_hooks(&hooks));
  EXPECT_FALSE(g_installed_hooks.has_value());
  EXPECT_EQ(texture_hook_slots().make, &make_given);
  // An empty source registers well when the targets are installed, so the false below comes from
  // their absence alone.
  TexturePackSource pack;
  EXPECT_FALSE(dol_vantor_set_texture_pack_lookup(&pack));
  EXPECT_FALSE(g_installed_pack.has_value());
}

int g_fetch_calls = 0;
uint32_t g_seen_mips = 99, g_seen_kind = 99;

int fetch_reading_presets(uint32_t, uint32_t, uint32_t, uint64_t hash, uint8_t**, uint32_t*, uint32_t*,
                          uint32_t* mips, uint32_t* kind, size_t*) {
  // Records mips and kind as they stand on entry and never writes them, so the test sees what the
  // forwarder put there.
  ++g_fetch_calls;
  g_seen_mips = *mips;
  g_seen_kind = *kind;
  return hash == 1 ? 1 : 2;
}
int state_two() { return 2; }
int state_negative() { return -1; }

TEST_F(TextureEntry, PackFetchPresetsOneLevelOfRgba8) {
  const TexturePackSource source = {fetch_reading_presets, state_two};
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(&source));
  const RendererPackSource& p = *g_installed_pack;
  ASSERT_NE(p.fetch, nullptr);
  ASSERT_NE(p.state, nullptr);
  EXPECT_EQ(p.user, nullptr);
  uint8_t* pixels = nullptr;
  // 9 is neither preset, so finding 1 and 0 later shows that the forwarder wrote them before the
  // call.
  uint32_t w = 0, h = 0, mips = 9, kind = 9;
  size_t bytes = 0;
  EXPECT_EQ(p.fetch(14, 64, 64, 1, &pixels, &w, &h, &mips, &kind, &bytes, nullptr), 1);
  EXPECT_EQ(g_seen_mips, 1u);
  EXPECT_EQ(g_seen_kind, 0u);
  // The first fetch left the presets behind, so the 9s are put back to make the second check mean
  // something.
  mips = 9;
  kind = 9;
  EXPECT_EQ(p.fetch(14, 64, 64, 3, &pixels, &w, &h, &mips, &kind, &bytes, nullptr), 2);
  EXPECT_EQ(mips, 1u);  // untouched by a pending answer: the presets stand
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(p.state(nullptr), 2u);
  EXPECT_EQ(texture_pack_slots().state, &state_two);
}

TEST_F(TextureEntry, PackWithoutFunctionsAnswersNothing) {
  const TexturePackSource empty{};
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(&empty));
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, mips = 9, kind = 9;
  size_t bytes = 0;
  // Even with no fetch function behind it, the forwarder writes the presets and then answers 0.
  EXPECT_EQ(g_installed_pack->fetch(14, 8, 8, 1, &pixels, &w, &h, &mips, &kind, &bytes, nullptr), 0);
  EXPECT_EQ(mips, 1u);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(g_installed_pack->state(nullptr), 0u);

  const TexturePackSource negative = {nullptr, state_negative};
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(&negative));
  // A negative state comes out as 0; it is neither passed on as -1 nor wrapped to a large unsigned
  // number.
  EXPECT_EQ(g_installed_pack->state(nullptr), 0u);

  // Null installs an empty source.
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(nullptr));
  // An empty source gets forwarders that answer 0; null gets no functions at all.
  EXPECT_EQ(g_installed_pack->fetch, nullptr);
  EXPECT_EQ(g_installed_pack->state, nullptr);
}

TEST(TextureEntryBc, TheRenderersFlag) {
  // Both values are set in turn, so the result does not depend on what the flag held before.
  dol_vantor_set_bc_textures_supported(true);
  EXPECT_TRUE(dol_vantor_bc_textures_supported());
  dol_vantor_set_bc_textures_supported(false);
  EXPECT_FALSE(dol_vantor_bc_textures_supported());
}

}  // namespace

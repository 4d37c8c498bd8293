// The gxcore texture cache: for every texture map a draw samples, the GPU
// texture to bind. In order of precedence it is an EFB copy made to the
// texture's address, a moved XFB copy, the cached texture, a texture pack's
// picture, a hook's replacement, or the decoded guest bytes. Entries are keyed
// by address, size, format, palette and a hash of the bytes, so changed bytes
// make a new entry; replacements not ready yet are asked again on later frames
// while the decoded picture is shown.
//
// Everything runs on the thread that submits draws (the main thread) and
// takes no lock; only the two pending counts are atomic, for the frame-level
// readers on other threads.
#pragma once

#include "gx_runtime/plan/layout/draw_texture.h"
#include "gxcore/textures/texture_keys.h"
#include "gxcore/textures/texture_sources.h"

#include <atomic>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantor::gfx::gxcore {

template <typename Key, typename Value>
using KeyMap = std::unordered_map<Key, Value, BytesHash<Key>, BytesEqual<Key>>;

class TextureCache {
 public:
  // Pack textures made per frame outside photo mode's held frame.
  static constexpr uint32_t kPackBudget = 3;
  static constexpr size_t kKeptPackTextures = 8;
  // Frames a replaced pack texture is kept for a return of its contents.
  static constexpr uint32_t kKeepFrames = 601;

  TextureCache() = default;
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  void set_makers(const TextureMakers& makers) { makers_ = makers; }
  void set_copies(const CopyTextureSource& copies) { copies_ = copies; }
  // Installing hooks or a pack forgets only what is pending with the old
  // ones; the new generation or pack state reaches the screen through new keys.
  void set_hooks(const TextureHooks& hooks);
  void set_pack(const TexturePackSource& pack);
  // Texture dumps: a folder (empty: off) and whether the raw blocks go too.
  void set_dump(std::string folder, bool raw);

  // The texture of one map; empty when there is none (no data).
  SharedTexture lookup(const DrawTexture& texture, bool light_map);

  // Every EFB or XFB copy starts by forgetting the content hashes.
  void forget_hashes() { memo_.clear(); }
  // Empties every table (the order of the cache reset).
  void reset();

  uint64_t pending_packs() const { return pending_packs_.load(std::memory_order_relaxed); }
  uint64_t pending_hooks() const { return pending_hooks_.load(std::memory_order_relaxed); }
  uint64_t placeholders() const { return placeholders_; }
  size_t size() const { return table_.size(); }
  size_t kept_pack_textures() const { return kept_.size(); }

  // The 1 x 1 texture bound where no texture could be made.
  SharedTexture placeholder(const char* why);

 private:
  struct PendingHook {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_asked = 0;
    uint64_t block_hash = 0;
  };
  struct Kept {
    uint32_t frame;
    SharedTexture texture;
  };

  uint32_t frame() const { return makers_.current_frame ? makers_.current_frame() : 0; }
  bool pack_budget_left() const;
  // A make slot on decoded pixels: the status, with the answer's buffer
  // taken into `out` (freed by the caller's owner).
  int ask_hook(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t block_hash,
               SharedTexture* out);
  // The pack's fetch; status 1 only with a texture made.
  int ask_pack(const PackKey& key, SharedTexture* out);
  SharedTexture make_replaced(uint8_t* pixels, uint32_t width, uint32_t height);
  SharedTexture make_pack(uint8_t* pixels, size_t bytes, uint32_t width, uint32_t height, uint32_t mips,
                          uint32_t block_format);
  void hit_follow_ups(const TextureKey& key, SharedTexture& entry);
  void forget_address(uint32_t address, const TextureKey& key);
  void dump(const DrawTexture& texture, const TextureKey& key, uint64_t block_hash, size_t block_bytes,
            std::span<const uint8_t> rgba);

  TextureHooks hooks_{};
  TexturePackSource pack_{};
  TextureMakers makers_{};
  CopyTextureSource copies_{};

  KeyMap<HashMemoKey, uint64_t> memo_;
  KeyMap<TextureKey, SharedTexture> table_;
  std::unordered_map<uint32_t, TextureKey> address_;
  KeyMap<TextureKey, PendingHook> hooks_pending_;
  KeyMap<TextureKey, PackKey> packs_pending_;
  KeyMap<PackKey, std::weak_ptr<TextureRef>> pack_textures_;
  KeyMap<TextureKey, PackKey> pack_origin_;
  std::deque<Kept> kept_;

  int64_t frame_seen_ = -1;
  uint32_t packs_made_ = 0;
  // Written by the submitting thread; read by the frame-level readers.
  std::atomic<uint64_t> pending_packs_{0};
  std::atomic<uint64_t> pending_hooks_{0};

  std::string dump_folder_;
  bool dump_raw_ = false;
  bool dump_read_ = false;
  SharedTexture placeholder_;
  uint64_t placeholders_ = 0;
};

// The renderer core's part of the makers (frame counter, photo mode's hold);
// the layers above add the decoders and texture makers to it at start-up.
TextureMakers gxcore_default_texture_makers();

// The process-wide cache and the entries the rest of gxcore uses.
TextureCache& gxcore_texture_cache();
SharedTexture gxcore_lookup_texture(const DrawTexture& texture, bool light_map);
// Start-up: every EFB or XFB copy of the copy pass forgets the content hashes
// and bumps the copy count. Once, on the main thread.
void gxcore_texture_cache_install();
void gxcore_set_texture_hooks(const TextureHooks& hooks);
void gxcore_set_texture_pack(const TexturePackSource& pack);

// The copy count: every EFB or XFB copy and the cache reset bump it, and no
// cached texture set or draw merge survives a change.
uint32_t gxcore_copy_count();
void gxcore_bump_copy_count();

}  // namespace vantor::gfx::gxcore

// The gxcore texture cache (see texture_cache.h): the lookup order, the
// follow-ups of pending hooks and packs, the texture makers and the dumps.
#include "gxcore/textures/texture_cache.h"

#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/log.h"
#include "gxcore/copies/copy_hooks.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantor::gfx::gxcore {

namespace {

// Finds the texture for a sampled map by turning its bytes into a key: lookup hashes the contents,
// mixes in the hook generation and pack state, and serves table_ on a hit or builds an entry on a
// miss. Unfinished hook and pack requests wait in side maps under that same key, and
// hit_follow_ups later swaps the result into the stored entry. pack_textures_ holds weak
// references, so table_ and kept_ are what keep pack pictures alive here. address_ remembers the
// last key stored per address, which lets forget_address drop the outdated entry. Content hashes
// are memoized, so forget_hashes must run at each copy.
constexpr LogModule kLog{"gxcore"};

// A buffer handed out by a hook or the pack: released with free whatever
// becomes of it.
struct FreeOnExit {
  uint8_t* p = nullptr;
  ~FreeOnExit() { std::free(p); }
};

// Sums the sizes of the mip levels stored back to back. An 8x8 picture of 4 levels in block format
// 1 needs 32 + 8 + 8 + 8 = 56 bytes, since the 2x2 and 1x1 levels still take a whole 4x4 block.
size_t pack_bytes_needed(uint32_t width, uint32_t height, uint32_t levels, uint32_t block_format) {
  size_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31; the outer max keeps
    // a side at 1 texel once it has been halved away.
    const uint64_t w = std::max<uint64_t>(width >> std::min(i, 31u), 1);
    const uint64_t h = std::max<uint64_t>(height >> std::min(i, 31u), 1);
    if (block_format == 0)
      total += size_t(w * h * 4);
    else
      total += size_t(((w + 3) / 4) * ((h + 3) / 4) * (block_format == 1 ? 8 : 16));
  }
  return total;
}

}  // namespace

// Pending entries belong to questions put to the old hooks, so they are dropped together with
// their count. Stored textures stay in table_ and are still served while their key matches.
void TextureCache::set_hooks(const TextureHooks& hooks) {
  hooks_ = hooks;
  hooks_pending_.clear();
  pending_hooks_.store(0, std::memory_order_relaxed);
}

void TextureCache::set_pack(const TexturePackSource& pack) {
  pack_ = pack;
  packs_pending_.clear();
  pending_packs_.store(0, std::memory_order_relaxed);
}

// Marking the settings as read keeps lookup from replacing them with the environment's values at
// the first decoded texture.
void TextureCache::set_dump(std::string folder, bool raw) {
  dump_folder_ = std::move(folder);
  dump_raw_ = raw;
  dump_read_ = true;
}

// A pending photo hold lifts the limit altogether, so a held frame can take as many pack pictures
// as it needs.
bool TextureCache::pack_budget_left() const {
  if (makers_.photo_hold_pending && makers_.photo_hold_pending()) return true;
  return packs_made_ < kPackBudget;
}

// Counts each use but logs just the first, so a texture failing every frame does not flood the
// log. The shared texture is made on first need; without an RGBA8 maker the result is empty, and
// callers have to accept that.
SharedTexture TextureCache::placeholder(const char* why) {
  ++placeholders_;
  if (placeholders_ == 1) {
    log_report(kLog, LogLevel::Warning, "a texture could not be made ({}); a 1x1 placeholder is bound", why);
  }
  if (!placeholder_ && makers_.make_rgba8) {
    static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
    placeholder_ = makers_.make_rgba8("GXCore Texture (placeholder)", 1, 1, 1, kWhite, 4);
  }
  return placeholder_;
}

// The hook reports no byte count, so its buffer must hold width * height * 4 bytes: a 64x32 answer
// is read as 8192 bytes.
SharedTexture TextureCache::make_replaced(uint8_t* pixels, uint32_t width, uint32_t height) {
  if (!makers_.make_rgba8) return {};
  return makers_.make_rgba8("GXCore Texture (replaced)", width, height, 1, pixels,
                            size_t(width) * height * 4);
}

SharedTexture TextureCache::make_pack(uint8_t* pixels, size_t bytes, uint32_t width, uint32_t height,
                                      uint32_t mips, uint32_t block_format) {
  // Counted before the size check, so a short picture also uses up one of the frame's makes.
  ++packs_made_;
  // A mip count of 0 is treated as one level.
  const uint32_t levels = std::max(mips, 1u);
  const size_t needed = pack_bytes_needed(width, height, levels, block_format);
  if (bytes < needed) {
    log_report(kLog, LogLevel::Warning, "pack picture {}x{} holds {} bytes of the {} its {} levels need",
               width, height, bytes, needed, levels);
    // The placeholder counts as a made texture: ask_pack reports it as given, and the picture is
    // not fetched again while that texture lives.
    return placeholder("short pack picture");
  }
  if (block_format == 0) {
    if (!makers_.make_rgba8) return {};
    // Passes the computed size rather than the buffer's, so bytes beyond the last level are
    // ignored.
    return makers_.make_rgba8("GXCore Texture (pack)", width, height, levels, pixels, needed);
  }
  if (!makers_.make_block_compressed) return {};
  return makers_.make_block_compressed(block_format, width, height, levels, pixels, needed);
}

// Prefers make, which receives the block hash, over make_unhashed. The answer buffer is freed on
// return whatever the status, so the texture maker must be done with the pixels by then.
int TextureCache::ask_hook(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t block_hash,
                           SharedTexture* out) {
  FreeOnExit answer;
  uint32_t w = 0, h = 0;
  int status = kTextureNotFound;
  if (hooks_.make)
    status = hooks_.make(pixels, width, height, block_hash, &answer.p, &w, &h, hooks_.user);
  else if (hooks_.make_unhashed)
    status = hooks_.make_unhashed(pixels, width, height, &answer.p, &w, &h, hooks_.user);
  if (status == kTextureGiven) {
    // An answer without pixels or with a zero side is downgraded to not found, so callers can rely
    // on *out being set whenever the status is kTextureGiven.
    if (!answer.p || w == 0 || h == 0) return kTextureNotFound;
    *out = make_replaced(answer.p, w, h);
    return *out ? kTextureGiven : kTextureNotFound;
  }
  return status;
}

int TextureCache::ask_pack(const PackKey& key, SharedTexture* out) {
  FreeOnExit answer;
  uint32_t w = 0, h = 0, mips = 1, block_format = 0;
  size_t bytes = 0;
  const int status = pack_.fetch(key.format, key.width, key.height, key.block_hash, &answer.p, &w, &h, &mips,
                                 &block_format, &bytes, pack_.user);
  if (status == kTextureGiven) {
    if (!answer.p || w == 0 || h == 0) return kTextureNotFound;
    *out = make_pack(answer.p, bytes, w, h, mips, block_format);
    return *out ? kTextureGiven : kTextureNotFound;
  }
  return status;
}

// Runs on each hit. `entry` refers to the value inside table_, so assigning to it changes what
// later hits on the key return without making a new key.
void TextureCache::hit_follow_ups(const TextureKey& key, SharedTexture& entry) {
  const uint32_t now = frame();
  // frame_asked limits the hook to one question per key and frame; further draws in the same frame
  // show the entry as it stands.
  if (auto it = hooks_pending_.find(key); it != hooks_pending_.end() && it->second.frame_asked != now) {
    it->second.frame_asked = now;
    SharedTexture replaced;
    const int status = ask_hook(it->second.pixels.data(), it->second.width, it->second.height,
                                it->second.block_hash, &replaced);
    if (status == kTextureGiven) {
      entry = std::move(replaced);
      hooks_pending_.erase(it);
    } else if (status == kTexturePending) {
      pending_hooks_.fetch_add(1, std::memory_order_relaxed);
    } else {
      // A refusal is final for this key: the decoded picture already in the entry stays.
      hooks_pending_.erase(it);
    }
  }
  if (auto it = packs_pending_.find(key); it != packs_pending_.end()) {
    // Copied out because erasing the pending entry below would invalidate a reference into it.
    const PackKey pack_key = it->second;
    // Another key with the same format, size and block hash may have made the picture meanwhile.
    // Sharing it costs neither a fetch nor budget.
    if (auto made = pack_textures_.find(pack_key); made != pack_textures_.end()) {
      if (SharedTexture live = made->second.lock()) {
        entry = std::move(live);
        pack_origin_[key] = pack_key;
        packs_pending_.erase(it);
        return;
      }
    }
    if (pack_budget_left() && pack_.fetch) {
      SharedTexture texture;
      const int status = ask_pack(pack_key, &texture);
      if (status == kTextureGiven) {
        entry = texture;
        pack_textures_[pack_key] = texture;
        pack_origin_[key] = pack_key;
        packs_pending_.erase(it);
        return;
      }
      if (status != kTexturePending) {
        packs_pending_.erase(it);
        return;
      }
    }
    // Reached while the pack is still working or the budget is spent. It counts hits, not
    // textures: one waiting key sampled by three draws adds 3 in a frame.
    pending_packs_.fetch_add(1, std::memory_order_relaxed);
  }
}

// Removes the entry last stored for the address when its key differs, which holds table_ to one
// entry per address. lookup must write address_ again after calling this, because the old key is
// left there.
void TextureCache::forget_address(uint32_t address, const TextureKey& key) {
  auto old = address_.find(address);
  if (old == address_.end() || BytesEqual<TextureKey>{}(old->second, key)) return;
  const TextureKey older = old->second;
  packs_pending_.erase(older);
  hooks_pending_.erase(older);
  if (auto origin = pack_origin_.find(older); origin != pack_origin_.end()) {
    if (auto entry = table_.find(older); entry != table_.end() && entry->second) {
      // The list is in order of age, so at 8 textures the oldest gives way to the new one.
      if (kept_.size() >= kKeptPackTextures) kept_.pop_front();
      // This strong reference keeps the weak one in pack_textures_ valid. If the old contents
      // return in time, lookup finds the picture there instead of fetching it again.
      kept_.push_back({frame(), entry->second});
    }
    pack_origin_.erase(origin);
  }
  table_.erase(older);
}

SharedTexture TextureCache::lookup(const DrawTexture& t, bool light_map) {
  // 1. An EFB copy to the address wins over everything.
  if (copies_.efb_copy) {
    if (SharedTexture copy = copies_.efb_copy(t.address)) return copy;
  }
  // 2. Nothing to read.
  if (!t.data) return {};

  // Reads never go past the readable bytes, even when the texture claims more.
  const size_t bytes = std::min(t.byte_size, t.readable);
  const bool paletted = makers_.is_paletted && makers_.is_paletted(t.format);
  const bool has_palette = paletted && t.tlut_valid == 1 && t.tlut_data;
  // Two bytes per palette entry, so 256 entries give 512 bytes, cut to what is readable.
  const size_t palette_bytes = has_palette ? std::min<size_t>(2ull * t.tlut_entries, t.tlut_readable) : 0;

  // 3. The content hash, once per span between two copies.
  const HashMemoKey memo_key{t.address, uint32_t(bytes), t.format, has_palette ? t.tlut_address : 0,
                             uint32_t(palette_bytes)};
  uint64_t content;
  // While the memo holds, changed bytes go unnoticed: the old hash is returned until a copy or a
  // reset clears it.
  if (auto it = memo_.find(memo_key); it != memo_.end()) {
    content = it->second;
  } else {
    content = texture_content_hash(t.data, bytes, has_palette ? t.tlut_data : nullptr, palette_bytes);
    memo_.emplace(memo_key, content);
  }

  // 4. A moved XFB copy shows only as the RGB565 texture of its own size
  // whose bytes still hash as on first use; any other use ends it.
  if (copies_.moved_xfb) {
    if (MovedXfbCopy* moved = copies_.moved_xfb(t.address)) {
      const bool same_size = t.width == moved->width && t.height == moved->height;
      // The first matching use records the hash that later uses are compared with. If the guest
      // then writes over that memory, the hash differs and the copy is dropped below.
      if (t.format == 4 && !moved->hash_known && same_size) {
        moved->content_hash = content;
        moved->hash_known = true;
      }
      if (t.format == 4 && moved->hash_known && moved->content_hash == content && same_size)
        return moved->texture;
      if (copies_.remove_moved_xfb) {
        copies_.remove_moved_xfb(t.address);
      } else {
        *moved = MovedXfbCopy{};
        moved->hash_known = true;  // a 0 x 0 copy of a known hash matches nothing
      }
    }
  }

  // 5. Hooks and pack.
  uint64_t key_hash = content;
  bool hooked = false;
  bool pack_eligible = false;
  uint64_t hook_block_hash = 0;
  bool block_hash_known = false;
  if (hooks_.replaceable && hooks_.replaceable(t.format, t.width, t.height, hooks_.user)) {
    bool qualifies = true;
    // Hashing the blocks costs a pass over the data, so it is done just when a slot that takes the
    // hash is installed.
    if (hooks_.hash_qualifies || hooks_.make) {
      hook_block_hash = texture_block_hash(t.format, t.width, t.height, t.data, bytes);
      block_hash_known = true;
      if (hooks_.hash_qualifies &&
          !hooks_.hash_qualifies(t.format, t.width, t.height, hook_block_hash, hooks_.user))
        qualifies = false;
    }
    hooked = qualifies;
  }
  const bool hooked_as_replacement = hooked;
  // Saved before the reset below so that step 12 can reuse the hash of a texture the hooks turned
  // down.
  const uint64_t computed_block_hash = hook_block_hash;
  if (!hooked) hook_block_hash = 0;
  if (!hooked && light_map && hooks_.light_map &&
      hooks_.light_map(t.format, t.width, t.height, hooks_.user)) {
    hooked = true;  // a light map to smooth, whatever its bytes: make gets hash 0
  }
  // A new generation changes the key and so forces a miss that asks the hook again. Multiplier and
  // addend are equal, giving (generation + 1) * kGenerationMul, so generation 0 also alters the
  // key.
  if (hooked && hooks_.generation)
    key_hash = mix_into_key(key_hash, hooks_.generation(t.format, t.width, t.height, hooks_.user),
                            kGenerationMul, kGenerationMul);
  // A texture the hooks replace is never offered to the pack, but a light map hooked just above
  // still is.
  if (!hooked_as_replacement && pack_.fetch && pack_.state && !paletted) {
    if (const uint64_t state = pack_.state(pack_.user)) {
      key_hash = mix_into_key(key_hash, state, kPackStateMul, kPackStateAdd);
      pack_eligible = true;
    }
  }

  // 6. The key.
  const TextureKey key{t.address,
                       t.byte_size,
                       t.format,
                       t.width,
                       t.height,
                       has_palette ? t.tlut_address : 0,
                       has_palette ? t.tlut_format : 0,
                       has_palette ? t.tlut_entries : 0,
                       key_hash};

  // 7. A new frame restarts the budgets and the pending counts.
  const uint32_t now = frame();
  // frame_seen_ starts at -1 in 64 bits, which no 32-bit frame number equals, so frame 0 counts as
  // new too.
  if (int64_t(now) != frame_seen_) {
    frame_seen_ = now;
    packs_made_ = 0;
    pending_packs_.store(0, std::memory_order_relaxed);
    pending_hooks_.store(0, std::memory_order_relaxed);
  }

  // 9. A hit, after the follow-ups of what is pending for it.
  if (auto it = table_.find(key); it != table_.end()) {
    hit_follow_ups(key, it->second);
    return it->second;
  }

  // 10. The address shows other contents now.
  forget_address(t.address, key);

  // 11. Kept pack textures go after their time.
  while (!kept_.empty() && now - kept_.front().frame >= kKeepFrames) kept_.pop_front();

  // 12. The pack's picture, within the frame's budget.
  const uint64_t block_bytes = texture_block_bytes(t.format, t.width, t.height);
  uint64_t block_hash = block_hash_known ? computed_block_hash : 0;
  if (pack_eligible && texture_format_hashed(t.format) && block_bytes > 0 && block_bytes <= bytes) {
    block_hash = texture_block_hash(t.format, t.width, t.height, t.data, bytes);
    const PackKey pack_key{t.format, t.width, t.height, 0, block_hash};
    SharedTexture texture;
    if (auto made = pack_textures_.find(pack_key); made != pack_textures_.end()) {
      texture = made->second.lock();
      // The weak reference has expired, as no owner is left; the picture has to be fetched again.
      if (!texture) pack_textures_.erase(made);
    }
    bool pending = false;
    if (!texture) {
      if (pack_budget_left()) {
        const int status = ask_pack(pack_key, &texture);
        if (status == kTextureGiven) pack_textures_[pack_key] = texture;
        pending = status == kTexturePending;
      } else {
        // With the budget spent the pack is not asked at all. The key waits like a pending one,
        // and the texture is decoded for now.
        pending = true;
      }
    }
    // A pack picture at hand skips the decode, and with it the dump and the hook.
    if (texture) {
      table_[key] = texture;
      pack_origin_[key] = pack_key;
      address_[t.address] = key;
      return texture;
    }
    if (pending) {
      packs_pending_[key] = pack_key;
      pending_packs_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // 13. Decode, into an array kept for the thread's next decode: a texture
  // of the last one's size then costs no allocation, page faults or fill.
  thread_local std::vector<uint8_t> decoded;
  bool ok = false;
  if (paletted) {
    if (has_palette && makers_.decode_paletted)
      ok = makers_.decode_paletted(t.format, t.width, t.height, t.data, bytes, t.tlut_format, t.tlut_entries,
                                   t.tlut_data, t.tlut_readable, decoded);
  } else if (makers_.decode_rgba8) {
    ok = makers_.decode_rgba8(t.format, t.width, t.height, t.data, bytes, decoded);
  }
  const size_t size = size_t(t.width) * t.height * 4;
  // An empty span stands for "no decode" from here on. Checking the size as well as the result
  // matters because the makers are told width and height and read that many texels.
  const std::span<const uint8_t> rgba =
      ok && decoded.size() == size ? std::span<const uint8_t>(decoded) : std::span<const uint8_t>();

  // 14. Dump.
  if (!rgba.empty()) {
    if (!dump_read_) {
      dump_read_ = true;
      if (const char* folder = std::getenv("DOL_GXCORE_TEXTURE_DUMP")) dump_folder_ = folder;
      dump_raw_ = std::getenv("DOL_GXCORE_TEXTURE_DUMP_RAW") != nullptr;
    }
    // A block size of 0 is passed when the blocks reach past the readable bytes, which keeps dump
    // from writing the raw file.
    if (!dump_folder_.empty()) dump(t, key, block_hash, block_bytes <= bytes ? block_bytes : 0, rgba);
  }

  // 15. The hook's replacement, or a pending entry asked again next frame.
  SharedTexture texture;
  if (hooked && !rgba.empty()) {
    const int status = ask_hook(rgba.data(), t.width, t.height, hook_block_hash, &texture);
    if (status == kTexturePending) {
      PendingHook& pending = hooks_pending_[key];
      // The pixels must be copied, since the next decode on this thread overwrites `decoded` while
      // the hook may be asked again frames later.
      pending.pixels.assign(rgba.begin(), rgba.end());
      pending.width = t.width;
      pending.height = t.height;
      pending.frame_asked = now;
      pending.block_hash = hook_block_hash;
      pending_hooks_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // 16. The decoded picture, or the guest bytes for the GX layer to convert
  // when there is no decode; bytes short of the format's blocks cannot be
  // converted and get the placeholder.
  if (!texture) {
    if (!rgba.empty()) {
      if (makers_.make_rgba8)
        texture = makers_.make_rgba8("GXCore Texture", t.width, t.height, 1, rgba.data(), rgba.size());
    } else if (block_bytes == 0 || block_bytes > bytes) {
      texture = placeholder("short texture bytes");
    } else if (makers_.make_raw) {
      texture = makers_.make_raw(t.format, t.width, t.height, t.data, bytes);
    }
  }
  if (!texture) texture = placeholder("no texture maker");

  // 17. Store.
  table_[key] = texture;
  address_[t.address] = key;
  return texture;
}

void TextureCache::dump(const DrawTexture& t, const TextureKey& key, uint64_t block_hash, size_t block_bytes,
                        std::span<const uint8_t> rgba) {
  char name[512];
  std::snprintf(name, sizeof name, "%s/f%02X_%ux%u_%08X_%016llX_d%016llx.rgba", dump_folder_.c_str(),
                t.format, t.width, t.height, t.address, static_cast<unsigned long long>(key.hash),
                static_cast<unsigned long long>(block_hash));
  // A dump that cannot be written is skipped, and leaves no temporary file.
  const auto write = [](const char* path, const uint8_t* bytes, size_t size) {
    file_replace(path, bytes, size);
  };
  write(name, rgba.data(), rgba.size());
  // Raw blocks are named by their block hash, so nothing is written without one.
  if (dump_raw_ && block_hash != 0 && block_bytes > 0) {
    std::snprintf(name, sizeof name, "%s/f%02X_%ux%u_%08X_d%016llx.raw", dump_folder_.c_str(), t.format,
                  t.width, t.height, t.address, static_cast<unsigned long long>(block_hash));
    write(name, t.data, block_bytes);
  }
}

// Hooks, pack, makers, dump settings and the placeholder survive; textures are made afresh as
// draws ask for them.
void TextureCache::reset() {
  table_.clear();
  packs_pending_.clear();
  pending_packs_.store(0, std::memory_order_relaxed);
  pack_textures_.clear();
  pack_origin_.clear();
  kept_.clear();
  hooks_pending_.clear();
  pending_hooks_.store(0, std::memory_order_relaxed);
  memo_.clear();
  address_.clear();
}

namespace {
// Main thread only, like the cache itself.
uint32_t g_copy_count = 0;
}  // namespace

TextureMakers gxcore_default_texture_makers() {
  TextureMakers makers;
  makers.current_frame = current_frame;
  makers.photo_hold_pending = [] {
    // Looked up at each call, so a hook installed after start-up is seen.
    const auto pending = frame_hooks().photo_hold_pending;
    return pending != nullptr && pending();
  };
  return makers;
}

CopyTextureSource gxcore_registry_copy_source() {
  CopyTextureSource source;
  source.efb_copy = [](uint32_t address) {
    const EfbCopyEntry* entry = gxcore_efb_copy_entry(address);
    return entry ? entry->texture : SharedTexture{};
  };
  // remove_moved_xfb stays null, so lookup blanks the registry's record in place.
  source.moved_xfb = gxcore_moved_xfb_copy;
  return source;
}

TextureCache& gxcore_texture_cache() {
  static TextureCache cache;
  // The static initializer wires the cache exactly once, on the first call, before any caller
  // receives it.
  static const bool defaults = [] {
    cache.set_makers(gxcore_default_texture_makers());
    cache.set_copies(gxcore_registry_copy_source());
    return true;
  }();
  (void)defaults;
  return cache;
}

void gxcore_texture_cache_install() {
  gxcore_texture_cache();
  // Hashes must be forgotten because a copy can change guest memory under a memoized span.
  copy_hooks().note_copy = [] {
    gxcore_texture_cache().forget_hashes();
    gxcore_bump_copy_count();
  };
}

SharedTexture gxcore_lookup_texture(const DrawTexture& texture, bool light_map) {
  return gxcore_texture_cache().lookup(texture, light_map);
}

void gxcore_set_texture_hooks(const TextureHooks& hooks) { gxcore_texture_cache().set_hooks(hooks); }
void gxcore_set_texture_pack(const TexturePackSource& pack) { gxcore_texture_cache().set_pack(pack); }

uint32_t gxcore_copy_count() { return g_copy_count; }
void gxcore_bump_copy_count() { ++g_copy_count; }

}  // namespace vantor::gfx::gxcore

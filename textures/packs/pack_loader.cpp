// Texture pack loading: the index kept for the run, the fetch and state the
// texture cache asks, the decode workers, the RGBA8 mip chain and the
// synchronous load. Pack files are outside input: the picture readers cap
// sizes before allocating, a file that fails to decode is logged once and
// its key stays failed, and the game's own texture is drawn instead.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/log_line.h"
#include "platform/threads.h"
#include "textures/packs/pack_index.h"
#include "textures/packs/pack_loader.h"
#include "textures/texture_packs.h"

namespace {

struct ReadyPicture {
  uint8_t* pixels = nullptr;
  size_t bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_count = 1;
  uint32_t kind = kPackImageRgba8;
};

using KeySet = std::unordered_set<TexturePackKey, TexturePackKeyHash>;

struct PackState {
  // Written on the start-up thread before any worker starts or the source is
  // registered; read afterwards by every thread without a lock.
  TexturePackIndex index;
  std::string root;
  bool log = false;

  // Guards the queue and the three sets; workers hold it only to take a job
  // and to file its result.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<TexturePackKey> queue;
  KeySet pending;
  std::unordered_map<TexturePackKey, ReadyPicture, TexturePackKeyHash> ready;
  KeySet failed;
  bool stopping = false;  // under mutex
  // Raised by each open and shutdown, under mutex: a worker's result for an
  // earlier generation belongs to textures that are gone and is dropped.
  uint64_t generation = 0;
  std::vector<std::thread> workers;  // start-up and shutdown thread only

  ~PackState();
};

void stop_workers(PackState& s);

// A process that ends without texpack_shutdown still joins its workers.
PackState::~PackState() { stop_workers(*this); }

PackState& state() {
  static PackState s;
  return s;
}

// Pushed by the settings layer and the renderer core; read by any thread.
std::atomic<bool> g_hd_textures{true};
std::atomic<bool> g_spell_fx{false};
std::atomic<bool> g_bc_supported{false};
std::atomic<const TexturePackSource*> g_source{nullptr};

std::once_flag g_mips_once;
bool g_mips_wanted = true;  // written once under g_mips_once

bool mips_wanted() {
  std::call_once(g_mips_once, [] {
    const char* value = std::getenv("KV_TEXPACK_MIPS");
    g_mips_wanted = !(value && std::strcmp(value, "0") == 0);
  });
  return g_mips_wanted;
}

bool is_dds_path(const std::string& path) {
  return path.size() > 4 && (path.ends_with(".dds") || path.ends_with(".DDS"));
}

// 0 while the device's own limit holds; set by tests.
std::atomic<uint32_t> g_texture_side_override{0};

// The largest side of a picture that becomes a texture.
uint32_t texture_side() {
  const uint32_t side = g_texture_side_override.load();
  return side != 0 ? side : gpu_picture_side();
}

// `max_side`: the device's limit for a picture that becomes a texture, the
// larger one for a use that stays on the processor.
bool read_picture(const std::string& path, PackImage& image, uint32_t max_side) {
  if (is_dds_path(path)) {
    std::string error;
    if (!dds_read(path, image, &error, max_side)) {
      log_topic("texpack", "%s: %s", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }
  image.mip_count = 1;
  image.kind = kPackImageRgba8;
  return load_png_rgba(path, image.pixels, image.width, image.height, max_side) &&
         image.pixels.size() == size_t{image.width} * image.height * 4;
}

const TexturePackSource kSource = {texpack_fetch, texpack_state};

// The renderer stops asking before the workers go.
void withdraw_source() {
  g_source.store(nullptr);
  dol_vantor_set_texture_pack_lookup(nullptr);
}

void stop_workers(PackState& s) {
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    ++s.generation;
  }
  s.wake.notify_all();
  for (std::thread& t : s.workers) {
    t.join();
  }
  s.workers.clear();
  std::lock_guard lock(s.mutex);
  s.stopping = false;
  s.queue.clear();
  s.pending.clear();
  s.failed.clear();
  for (auto& [key, picture] : s.ready) {
    std::free(picture.pixels);
  }
  s.ready.clear();
}

// Decodes one key and files the result; the mutex is not held while reading.
void decode_and_file(PackState& s, const TexturePackKey& key, uint64_t generation) {
  const bool spell = g_spell_fx.load() && s.index.spell.contains(key);
  const std::string& path = spell ? s.index.spell.at(key) : s.index.index.at(key);
  PackImage image;
  bool ok = read_picture(path, image, texture_side());
  // Block-compressed pictures go to the GPU as they are, so only where it
  // takes them.
  if (ok && image.kind != kPackImageRgba8 && !g_bc_supported.load()) {
    ok = false;
  }
  if (ok && image.kind == kPackImageRgba8 && mips_wanted()) {
    build_mip_chain(image);
  }
  ReadyPicture picture;
  if (ok) {
    picture.bytes = image.pixels.size();
    picture.pixels = static_cast<uint8_t*>(std::malloc(picture.bytes ? picture.bytes : 1));
    ok = picture.pixels != nullptr &&
         picture.bytes == pack_image_byte_count(image.width, image.height, image.mip_count, image.kind);
    if (ok) {
      std::memcpy(picture.pixels, image.pixels.data(), picture.bytes);
      picture.width = image.width;
      picture.height = image.height;
      picture.mip_count = image.mip_count;
      picture.kind = image.kind;
    }
  }
  std::lock_guard lock(s.mutex);
  if (generation != s.generation) {
    std::free(picture.pixels);
    return;
  }
  s.pending.erase(key);
  if (ok) {
    s.ready[key] = picture;
  } else {
    std::free(picture.pixels);
    s.failed.insert(key);
  }
  if (s.log || !ok) {
    // A failure is always worth one line: the game's texture stays.
    log_topic("texpack", "%s %s", ok ? "loaded" : "FAILED", path.c_str());
  }
}

void decode_worker(PackState& s) {
  platform::thread_lower_current_priority();
  for (;;) {
    TexturePackKey key;
    uint64_t generation = 0;
    {
      std::unique_lock lock(s.mutex);
      s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
      if (s.stopping) {
        return;
      }
      key = s.queue.front();
      s.queue.pop_front();
      generation = s.generation;
    }
    decode_and_file(s, key, generation);
  }
}

// The resource folder, pushed by start-up before the packs are loaded.
std::string g_resource_dir;  // start-up thread

// KV_TEXTURE_PACK; else "textures" beside the resource folder, where a pack
// installed with the program lies, unless that is the program's own source
// folder of that name (a program run from its build folder finds the
// checkout's res/); else "textures" in the working folder.
std::string pack_root() {
  const char* chosen = std::getenv("KV_TEXTURE_PACK");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (!g_resource_dir.empty()) {
    std::error_code ec;
    const std::filesystem::path beside = std::filesystem::path(g_resource_dir).parent_path() / "textures";
    if (std::filesystem::is_directory(beside, ec) && !std::filesystem::exists(beside / "CMakeLists.txt", ec))
      return beside.string();
  }
  return "textures";
}

}  // namespace

void texpack_set_options(bool hd_textures, bool spell_fx) {
  g_hd_textures.store(hd_textures);
  g_spell_fx.store(spell_fx);
}

void texpack_set_bc_supported(bool supported) { g_bc_supported.store(supported); }
void texpack_set_texture_side(uint32_t side) { g_texture_side_override.store(side); }
bool texpack_hd_textures() { return g_hd_textures.load(); }
bool texpack_spell_fx() { return g_spell_fx.load(); }
bool texpack_bc_supported() { return g_bc_supported.load(); }

const TexturePackSource* registered_texture_pack_source() { return g_source.load(); }

size_t pack_image_byte_count(uint32_t width, uint32_t height, uint32_t mip_count, uint32_t kind) {
  size_t total = 0;
  uint32_t w = width;
  uint32_t h = height;
  for (uint32_t level = 0; level < mip_count; ++level) {
    if (kind == kPackImageRgba8) {
      total += size_t{w} * h * 4;
    } else {
      const size_t blocks = size_t{(w + 3) / 4} * ((h + 3) / 4);
      total += blocks * (kind == kPackImageBc1 ? 8 : 16);
    }
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return total;
}

void build_mip_chain(PackImage& image) {
  if (image.kind != kPackImageRgba8 || image.width == 0 || image.height == 0) {
    return;
  }
  size_t level_start = 0;
  uint32_t w = image.width;
  uint32_t h = image.height;
  for (uint32_t i = 1; i < image.mip_count; ++i) {
    level_start += size_t{w} * h * 4;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  while (w > 1 || h > 1) {
    const uint32_t nw = std::max(1u, w / 2);
    const uint32_t nh = std::max(1u, h / 2);
    const size_t next_start = level_start + size_t{w} * h * 4;
    image.pixels.resize(next_start + size_t{nw} * nh * 4);
    const uint8_t* src = image.pixels.data() + level_start;
    uint8_t* dst = image.pixels.data() + next_start;
    for (uint32_t y = 0; y < nh; ++y) {
      for (uint32_t x = 0; x < nw; ++x) {
        const uint32_t xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
        const uint32_t ys[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
        uint32_t alpha = 0;
        uint32_t colour[3] = {0, 0, 0};
        for (uint32_t sy : ys) {
          for (uint32_t sx : xs) {
            const uint8_t* t = src + (size_t{sy} * w + sx) * 4;
            alpha += t[3];
            for (int c = 0; c < 3; ++c) {
              colour[c] += uint32_t{t[c]} * t[3];
            }
          }
        }
        uint8_t* out = dst + (size_t{y} * nw + x) * 4;
        for (int c = 0; c < 3; ++c) {
          out[c] = alpha == 0 ? 0 : static_cast<uint8_t>((colour[c] + alpha / 2) / alpha);
        }
        out[3] = static_cast<uint8_t>((alpha + 2) / 4);
      }
    }
    level_start = next_start;
    w = nw;
    h = nh;
    ++image.mip_count;
  }
}

bool texpack_mips_wanted() { return mips_wanted(); }

void texpack_open(const std::string& root, int workers) {
  PackState& s = state();
  withdraw_source();
  stop_workers(s);
  s.index = TexturePackIndex{};
  s.root = root;
  s.log = std::getenv("KV_TEXPACK_LOG") != nullptr;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    return;
  }
  for (const std::string& path : texpack_list_folder(root)) {
    texpack_index_add(s.index, root, path);
  }
  log_topic("texpack", "%zu textures in %s (%zu skipped)", s.index.index.size(), root.c_str(),
            s.index.skipped);
  const std::string spell_root = root + "-spellfx";
  if (std::filesystem::is_directory(spell_root, ec)) {
    for (const std::string& path : texpack_list_folder(spell_root)) {
      texpack_spell_add(s.index, path);
    }
    log_topic("texpack", "%zu remastered spell textures in %s", s.index.spell.size(), spell_root.c_str());
  }
  if (s.index.index.empty()) {
    return;
  }
  for (int i = 0; i < workers; ++i) {
    s.workers.emplace_back(decode_worker, std::ref(s));
  }
  g_source.store(&kSource);
  dol_vantor_set_texture_pack_lookup(&kSource);
}

bool texpack_decode_one() {
  PackState& s = state();
  TexturePackKey key;
  uint64_t generation = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) {
      return false;
    }
    key = s.queue.front();
    s.queue.pop_front();
    generation = s.generation;
  }
  decode_and_file(s, key, generation);
  return true;
}

void texpack_set_resource_dir(const std::string& dir) { g_resource_dir = dir; }

void texpack_load_all() { texpack_open(pack_root(), platform::logical_core_count() >= 9 ? 2 : 1); }

void texpack_shutdown() {
  withdraw_source();
  stop_workers(state());
}

uint64_t texpack_count() { return state().index.index.size(); }

std::string texpack_path(uint32_t format, uint32_t width, uint32_t height, uint64_t hash) {
  const TexturePackMap& index = state().index.index;
  const auto it =
      index.find(TexturePackKey{.format = format, .width = width, .height = height, .hash = hash});
  return it == index.end() ? std::string() : it->second;
}

int texpack_fetch(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, uint8_t** pixels,
                  uint32_t* out_width, uint32_t* out_height, uint32_t* mip_count, uint32_t* kind,
                  size_t* bytes) {
  PackState& s = state();
  const TexturePackKey key{.format = format, .width = width, .height = height, .hash = hash};
  if (!s.index.index.contains(key)) {
    return 0;
  }
  std::lock_guard lock(s.mutex);
  if (const auto it = s.ready.find(key); it != s.ready.end()) {
    *pixels = it->second.pixels;
    *out_width = it->second.width;
    *out_height = it->second.height;
    *mip_count = it->second.mip_count;
    *kind = it->second.kind;
    *bytes = it->second.bytes;
    s.ready.erase(it);
    return 1;
  }
  if (s.failed.contains(key)) {
    return 0;
  }
  if (s.pending.insert(key).second) {
    s.queue.push_back(key);
    s.wake.notify_one();
  }
  return 2;
}

int texpack_state() {
  const PackState& s = state();
  if (!g_hd_textures.load() || s.index.index.empty()) {
    return 0;
  }
  return g_spell_fx.load() && !s.index.spell.empty() ? 2 : 1;
}

bool texpack_busy() {
  PackState& s = state();
  std::lock_guard lock(s.mutex);
  return !s.pending.empty() || !s.ready.empty();
}

bool texpack_load(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, std::vector<uint8_t>& rgba,
                  uint32_t& width_out, uint32_t& height_out) {
  const PackState& s = state();
  if (!g_hd_textures.load() || s.index.index.empty()) {
    return false;
  }
  const auto it =
      s.index.index.find(TexturePackKey{.format = format, .width = width, .height = height, .hash = hash});
  if (it == s.index.index.end()) {
    return false;
  }
  PackImage image;
  if (!read_picture(it->second, image, kMaxPictureSide) || !pack_image_to_rgba8(image, rgba)) {
    return false;
  }
  width_out = image.width;
  height_out = image.height;
  return true;
}

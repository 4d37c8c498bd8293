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

#include <fmt/format.h>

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
  // The decoded bytes each picture took, counted once a key (a picture the
  // renderer lets go and asks for again is the same picture), against the
  // pack's budget; under mutex.
  std::unordered_map<TexturePackKey, uint64_t, TexturePackKeyHash> charged;
  uint64_t charged_total = 0;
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

// The budgets, set before the workers start (texpack_set_budgets, or the
// variables at texpack_open); read by the workers.
std::atomic<uint64_t> g_picture_budget{kTexpackPictureBudget};
std::atomic<uint64_t> g_pack_budget{kTexpackPackBudget};

// A size for a line of the log: whole megabytes, with a tenth below ten.
std::string megabytes(uint64_t bytes) {
  constexpr uint64_t kMb = uint64_t{1} << 20;
  if (bytes % kMb == 0 || bytes >= 10 * kMb) return fmt::format("{} MB", (bytes + kMb - 1) / kMb);
  return fmt::format("{:.1f} MB", double(bytes) / double(kMb));
}

// A picture's budget: the setting's, never above what the device takes in
// one buffer.
uint64_t picture_budget() { return std::min(g_picture_budget.load(), gpu_picture_bytes()); }

// The bytes a picture of this shape takes once decoded as the workers hand
// it over, levels included.
uint64_t decoded_bytes(const PictureShape& shape, bool with_levels) {
  if (shape.kind == kPackImageRgba8) {
    return with_levels ? rgba8_chain_bytes(shape.width, shape.height)
                       : uint64_t{shape.width} * shape.height * 4;
  }
  return pack_image_byte_count(shape.width, shape.height, shape.levels, shape.kind);
}

// Refuses a picture above one picture's budget, from its header.
bool within_picture_budget(const PictureShape& shape, uint64_t bytes, std::string& why) {
  const uint64_t budget = picture_budget();
  if (bytes <= budget) return true;
  why = fmt::format("{}x{} takes {} decoded, above the budget of {} a picture", shape.width, shape.height,
                    megabytes(bytes), megabytes(budget));
  return false;
}

// `max_side`: the device's limit for a picture that becomes a texture, the
// larger one for a use that stays on the processor. False with `error`
// saying why.
bool read_picture(const std::string& path, PackImage& image, PictureRequest& request) {
  if (is_dds_path(path)) return dds_read(path, image, request);
  image.mip_count = 1;
  image.kind = kPackImageRgba8;
  if (!load_png_rgba(path, image.pixels, image.width, image.height, request)) return false;
  if (image.pixels.size() != size_t{image.width} * image.height * 4) {
    request.error = "the decoded picture is short";
    return false;
  }
  return true;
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
  s.charged.clear();
  s.charged_total = 0;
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
  const bool with_levels = mips_wanted();
  uint64_t charge = 0;  // what this decode added to the pack's total
  PictureRequest request;
  request.max_side = texture_side();
  request.room_for_levels = with_levels;
  // Both budgets are asked of the header, before a byte of the picture is
  // decoded.
  request.admit = [&](const PictureShape& shape, std::string& why) {
    const uint64_t bytes = decoded_bytes(shape, with_levels);
    if (!within_picture_budget(shape, bytes, why)) return false;
    std::lock_guard lock(s.mutex);
    if (s.charged.contains(key)) return true;
    const uint64_t budget = g_pack_budget.load();
    if (s.charged_total + bytes > budget) {
      why = fmt::format("{}x{} takes {} decoded, past the pack's budget of {} ({} loaded)", shape.width,
                        shape.height, megabytes(bytes), megabytes(budget), megabytes(s.charged_total));
      return false;
    }
    s.charged.emplace(key, bytes);
    s.charged_total += bytes;
    charge = bytes;
    return true;
  };
  bool ok = read_picture(path, image, request);
  std::string error = std::move(request.error);
  // Block-compressed pictures go to the GPU as they are, so only where it
  // takes them.
  if (ok && image.kind != kPackImageRgba8 && !g_bc_supported.load()) {
    ok = false;
    error = "block-compressed, which this GPU does not take";
  }
  if (ok && image.kind == kPackImageRgba8 && with_levels) {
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
    } else {
      error = "out of memory for its pixels";
    }
  }
  image = PackImage{};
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
    // A picture that never came takes nothing of the pack's budget.
    if (charge != 0) {
      s.charged.erase(key);
      s.charged_total -= charge;
    }
  }
  if (ok && s.log) {
    log_topic("texpack", "loaded %s (%s decoded; the pack %s of %s)", path.c_str(),
              megabytes(picture.bytes).c_str(), megabytes(s.charged_total).c_str(),
              megabytes(g_pack_budget.load()).c_str());
  }
  // A failure is always worth one line, with its reason: the game's texture
  // stays.
  if (!ok) {
    log_topic("texpack", "FAILED %s: %s", path.c_str(),
              error.empty() ? "not a picture this reader takes" : error.c_str());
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
// or build folder of that name (the build's resource folder lies in the
// build folder, beside the build's own textures/; one that finds the
// checkout's res/ finds the sources beside it); else "textures" in the
// working folder.
std::string pack_root() {
  const char* chosen = std::getenv("KV_TEXTURE_PACK");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (!g_resource_dir.empty()) {
    std::error_code ec;
    const std::filesystem::path beside = std::filesystem::path(g_resource_dir).parent_path() / "textures";
    if (std::filesystem::is_directory(beside, ec) &&
        !std::filesystem::exists(beside / "CMakeLists.txt", ec) &&
        !std::filesystem::exists(beside / "CMakeFiles", ec))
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
  for (const auto& [name, budget] : {std::pair{"KV_TEXPACK_PICTURE_MB", &g_picture_budget},
                                     std::pair{"KV_TEXPACK_PACK_MB", &g_pack_budget}}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(value, &end, 10);
    if (*end == '\0' && mb > 0 && mb < (uint64_t{1} << 40)) budget->store(uint64_t(mb) << 20);
  }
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

void texpack_set_budgets(uint64_t picture_bytes, uint64_t pack_bytes) {
  g_picture_budget.store(picture_bytes != 0 ? picture_bytes : kTexpackPictureBudget);
  g_pack_budget.store(pack_bytes != 0 ? pack_bytes : kTexpackPackBudget);
}

uint64_t texpack_picture_budget() { return picture_budget(); }
uint64_t texpack_pack_budget() { return g_pack_budget.load(); }

uint64_t texpack_budget_used() {
  PackState& s = state();
  std::lock_guard lock(s.mutex);
  return s.charged_total;
}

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
  PictureRequest request;
  // The RGBA8 top level is what the caller gets: one picture's budget holds.
  request.admit = [](const PictureShape& shape, std::string& why) {
    return within_picture_budget(shape, uint64_t{shape.width} * shape.height * 4, why);
  };
  if (!read_picture(it->second, image, request) || !pack_image_to_rgba8(image, rgba)) {
    if (!request.error.empty()) log_topic("texpack", "%s: %s", it->second.c_str(), request.error.c_str());
    return false;
  }
  width_out = image.width;
  height_out = image.height;
  return true;
}

// The replacement and provider registries. Each map is guarded by its own
// mutex; a provider runs with no lock held.
#include "textures/registries/texture_registries.h"

#include <map>
#include <mutex>

namespace {

// Answers two kinds of texture lookup from process-wide records, each created on first use. A
// replacement lookup always gives no value, while a provider lookup cuts the scheme from the
// source and calls the function registered under it. The reload hook and the providers are copied
// out under the lock and called after its release, so they may call back into these functions
// without deadlock.
struct ReplacementRegistry {
  std::mutex mutex;
  // Nothing inserts: the tables stay empty, and a lookup forms no key.
  std::map<std::string, TextureReplacement> registered;
  uint64_t loaded_bytes = 0;
  void (*reload)() = nullptr;
};

ReplacementRegistry& replacements() {
  static ReplacementRegistry r;
  return r;
}

struct ProviderRegistry {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, TextureProvider, std::less<>> providers;
};

ProviderRegistry& providers() {
  static ProviderRegistry r;  // created once even when two threads ask at once
  return r;
}

}  // namespace

std::optional<TextureReplacement> texture_replacement_find(const TextureReplacementKey&) {
  ReplacementRegistry& r = replacements();
  std::lock_guard lock(r.mutex);
  return std::nullopt;
}

std::optional<TextureReplacement> texture_replacement_find_with_tlut(const TextureReplacementKey& key) {
  return texture_replacement_find(key);
}

void texture_registry_set_reload_hook(void (*reload)()) {
  std::lock_guard lock(replacements().mutex);
  replacements().reload = reload;
}

void texture_registry_clear() {
  ReplacementRegistry& r = replacements();
  void (*reload)() = nullptr;
  {
    std::lock_guard lock(r.mutex);
    r.registered.clear();
    r.loaded_bytes = 0;
    reload = r.reload;
  }
  if (reload) reload();
}

// This runs the reload hook too, so whatever the hook uses must still exist.
void texture_registry_shutdown() { texture_registry_clear(); }

std::optional<RuntimeTexture> texture_provider_lookup(std::string_view source) {
  if (source.size() < 3) return std::nullopt;
  const size_t separator = source.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  TextureProvider provider;
  {
    ProviderRegistry& r = providers();
    std::lock_guard lock(r.mutex);
    const auto it = r.providers.find(source.substr(0, separator));
    if (it == r.providers.end()) return std::nullopt;
    // The copy stays valid if another thread replaces or unregisters the provider during the call.
    provider = it->second;
  }
  return provider(source);
}

void texture_provider_register(const std::string& scheme, TextureProvider provider) {
  std::lock_guard lock(providers().mutex);
  // Registering a scheme again replaces its earlier provider.
  providers().providers[scheme] = std::move(provider);
}

void texture_provider_unregister(const std::string& scheme) {
  std::lock_guard lock(providers().mutex);
  providers().providers.erase(scheme);
}

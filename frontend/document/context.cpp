// The context (documents, update, render, input) and the layer's global
// state: the three interfaces, the contexts, start-up and shutdown, the log,
// the value conversions and the interfaces' defaults.
#include "frontend/document/fonts.h"
#include "frontend/document/layout.h"
#include "frontend/document/markup.h"
#include "frontend/document/paint.h"
#include "frontend/document/style.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace Rml {
namespace {

// Holds one process-wide record of interfaces and contexts, and carries each context's documents
// from markup to input. Loading parses markup and style sheets into a document and appends it
// under the context's root. Update then restyles and lays out whatever is marked dirty, and Render
// paints the result, so Update has to run before Render for a change to show. Mouse and touch
// input share three pointer steps that keep the hovered, active and focused elements. Those are
// raw pointers, cleared when an element goes, and code that dispatches events holds observers
// because a listener may destroy the target.
class DefaultSystemInterface final : public SystemInterface {};

// Plain files: what the layer reads without a file interface of the program's.
class DefaultFileInterface final : public FileInterface {
 public:
  // The handle is the FILE pointer itself, so a failed open yields 0, the value the other methods
  // here test for as "no file".
  FileHandle Open(const String& path) override { return FileHandle(std::fopen(path.c_str(), "rb")); }
  void Close(FileHandle file) override {
    if (file != 0) std::fclose(reinterpret_cast<FILE*>(file));
  }
  size_t Read(void* buffer, size_t size, FileHandle file) override {
    return file != 0 && buffer != nullptr ? std::fread(buffer, 1, size, reinterpret_cast<FILE*>(file)) : 0;
  }
  bool Seek(FileHandle file, long offset, int origin) override {
    return file != 0 && std::fseek(reinterpret_cast<FILE*>(file), offset, origin) == 0;
  }
  size_t Tell(FileHandle file) override {
    // ftell answers -1 on failure; it is turned into 0 here because a cast to size_t would make it
    // an enormous position.
    const long at = file != 0 ? std::ftell(reinterpret_cast<FILE*>(file)) : -1;
    return at < 0 ? 0 : size_t(at);
  }
};

// The three interface pointers are borrowed and never deleted here, while the contexts are owned.
// The contexts are declared last so that at program exit they are destroyed first, with the
// default interfaces still alive.
struct Core {
  RenderInterface* render = nullptr;
  SystemInterface* system = nullptr;
  FileInterface* files = nullptr;
  DefaultSystemInterface default_system;
  DefaultFileInterface default_files;
  bool initialised = false;
  Vector<UniquePtr<Context>> contexts;
};
Core& core() {
  // Built at the first call rather than at program start, so code that runs during static
  // initialisation can already use it.
  static Core c;
  return c;
}

bool is_absolute_path(const String& p) {
  // A drive letter counts only with a separator after it: "C:/ui/a.rml" is absolute, "C:a.rml" is
  // not. "://" anywhere in the path marks a URL, which must not be joined to a document's
  // directory.
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || p.find("://") != String::npos ||
         (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
          (p[2] == '/' || p[2] == '\\'));
}

// Scrolls the nearest box under `from` that can move by `delta` pixels;
// false when none moved.
bool scroll_by(Element* from, float delta) {
  for (Element* e = from; e != nullptr; e = e->GetParentNode()) {
    if (e->style() == nullptr || e->GetTagName() == "#root") continue;
    const int overflow = e->style()->keyword(Prop::OverflowY);
    if (overflow != kAuto && overflow != kScroll) continue;
    const float before = e->GetScrollTop();
    // Whether the box moved is judged by reading the position back. A box already at its end reads
    // the same as before, and the loop goes on to its ancestors, so an inner list that is fully
    // scrolled passes the movement to the page around it.
    e->SetScrollTop(before + delta);
    if (e->GetScrollTop() != before) return true;
  }
  return false;
}

}  // namespace

// --- values ---

ColourbPremultiplied premultiply(Colourb c, float opacity) {
  // Opacity scales the alpha first, and the colours are then multiplied by the scaled alpha, all
  // truncated to bytes. Red 200 with alpha 128 at opacity 0.5 gives a = 64 and red 200 * 64 / 255
  // = 50.
  const float a = float(c.alpha) * std::clamp(opacity, 0.0f, 1.0f);
  auto mul = [&](byte v) { return byte(float(v) * a / 255.0f); };
  return {mul(c.red), mul(c.green), mul(c.blue), byte(a)};
}

Matrix4f Matrix4f::Identity() {
  Matrix4f m;
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

bool ComputedValues::draws() const {
  bool border = false;
  // A side counts only when that same side has both width and a visible colour; a wide transparent
  // side next to a coloured side of zero width draws nothing.
  for (int i = 0; i < 4; ++i) border = border || (border_width_[i] > 0.0f && border_color_[i].alpha > 0);
  return background_color_.alpha > 0 || border || has_decorator_ || has_image_ || has_text_;
}

namespace {

// The common numeric view behind the Get conversions. A string gives its leading number, so "12px"
// reads as 12, while "px" gives no value and the caller's fallback applies. Integers pass through
// double, which is exact only up to 2^53.
std::optional<double> number_of(const Variant::Value& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
  if (const auto* u = std::get_if<uint64_t>(&v)) return double(*u);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<String>(&v)) {
    char* end = nullptr;
    const double d = std::strtod(s->c_str(), &end);
    if (end != s->c_str()) return d;
  }
  return std::nullopt;
}

Vector<float> numbers_in(const String& s) {
  Vector<float> out;
  const char* p = s.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const float f = std::strtof(p, &end);
    // No number starts here, so one character is skipped; without that step the loop would never
    // advance. Separators and units therefore need no parsing of their own: "10px, 20px" yields 10
    // and 20.
    if (end == p) {
      ++p;
      continue;
    }
    out.push_back(f);
    p = end;
  }
  return out;
}

}  // namespace

template <>
bool Variant::Get<bool>(bool fallback) const {
  // Strings accept just these four words, in any letter case, and do not go through number_of: "2"
  // gives the fallback, whereas a stored integer 2 gives true.
  if (const auto* s = std::get_if<String>(&value_)) {
    String t = *s;
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    return fallback;
  }
  const auto n = number_of(value_);
  return n ? *n != 0.0 : fallback;
}
template <>
double Variant::Get<double>(double fallback) const {
  return number_of(value_).value_or(fallback);
}
template <>
float Variant::Get<float>(float fallback) const {
  return float(number_of(value_).value_or(fallback));
}
template <>
int Variant::Get<int>(int fallback) const {
  return int(number_of(value_).value_or(fallback));
}
template <>
int64_t Variant::Get<int64_t>(int64_t fallback) const {
  // The exact type is tried before number_of, since a 64-bit value above 2^53 would lose its low
  // digits on the way through double.
  if (const auto* i = std::get_if<int64_t>(&value_)) return *i;
  return int64_t(number_of(value_).value_or(double(fallback)));
}
template <>
uint64_t Variant::Get<uint64_t>(uint64_t fallback) const {
  if (const auto* u = std::get_if<uint64_t>(&value_)) return *u;
  // A negative integer wraps around instead of falling back: -1 becomes 2^64 - 1.
  if (const auto* i = std::get_if<int64_t>(&value_)) return uint64_t(*i);
  return uint64_t(number_of(value_).value_or(double(fallback)));
}
template <>
String Variant::Get<String>(String fallback) const {
  if (const auto* s = std::get_if<String>(&value_)) return *s;
  if (const auto n = number_of(value_)) {
    char buffer[64];
    // "%g" keeps six significant digits and drops trailing zeros: 0.50 becomes "0.5" and 1234567
    // becomes "1.23457e+06". A stored bool comes out as "1" or "0".
    std::snprintf(buffer, sizeof buffer, "%g", *n);
    return buffer;
  }
  return fallback;
}
template <>
Vector2f Variant::Get<Vector2f>(Vector2f fallback) const {
  if (const auto* v = std::get_if<Vector2f>(&value_)) return *v;
  if (const auto* s = std::get_if<String>(&value_)) {
    const Vector<float> n = numbers_in(*s);
    if (n.size() == 2) return {n[0], n[1]};
  }
  return fallback;
}
template <>
Colourb Variant::Get<Colourb>(Colourb fallback) const {
  if (const auto* c = std::get_if<Colourb>(&value_)) return *c;
  if (const auto* s = std::get_if<String>(&value_)) {
    // Colour syntax is tried first, then a bare list of numbers. "255, 128, 0" becomes opaque
    // orange; a fourth number is alpha on the same 0 to 255 scale, not 0 to 1. Any other count
    // gives the fallback.
    if (auto parsed = parse_colour(*s)) return *parsed;
    const Vector<float> n = numbers_in(*s);
    auto b = [](float f) { return byte(std::clamp(f, 0.0f, 255.0f)); };
    if (n.size() == 3 || n.size() == 4)
      return {b(n[0]), b(n[1]), b(n[2]), n.size() == 4 ? b(n[3]) : byte(255)};
  }
  return fallback;
}
template <>
ColorStopList Variant::Get<ColorStopList>(ColorStopList fallback) const {
  if (const auto* l = std::get_if<ColorStopList>(&value_)) return *l;
  return fallback;
}

// --- interfaces' defaults ---

RenderInterface::~RenderInterface() = default;
// These defaults let a renderer leave out what it does not support: the calls do nothing, and
// those that return a handle return 0.
void RenderInterface::EnableClipMask(bool) {}
void RenderInterface::RenderToClipMask(ClipMaskOperation, CompiledGeometryHandle, Vector2f) {}
void RenderInterface::SetTransform(const Matrix4f*) {}
LayerHandle RenderInterface::PushLayer() { return 0; }
void RenderInterface::CompositeLayers(LayerHandle, LayerHandle, BlendMode, Span<const CompiledFilterHandle>) {
}
void RenderInterface::PopLayer() {}
TextureHandle RenderInterface::SaveLayerAsTexture() { return 0; }
CompiledFilterHandle RenderInterface::SaveLayerAsMaskImage() { return 0; }
CompiledFilterHandle RenderInterface::CompileFilter(const String&, const Dictionary&) { return 0; }
void RenderInterface::ReleaseFilter(CompiledFilterHandle) {}
CompiledShaderHandle RenderInterface::CompileShader(const String&, const Dictionary&) { return 0; }
void RenderInterface::RenderShader(CompiledShaderHandle, CompiledGeometryHandle, Vector2f, TextureHandle) {}
void RenderInterface::ReleaseShader(CompiledShaderHandle) {}

SystemInterface::~SystemInterface() = default;
double SystemInterface::GetElapsedTime() {
  // The clock starts at the first call, not at Initialise, so the first answer is about zero. It
  // is a steady clock, so changes to the system time do not disturb it.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
int SystemInterface::TranslateString(String& translated, const String& input) {
  translated = input;
  return 0;
}
void SystemInterface::JoinPath(String& out, const String& document_path, const String& path) {
  if (is_absolute_path(path)) {
    out = path;
    return;
  }
  // The separator is kept with the directory: "ui/menu.rml" and "menu.css" give "ui/menu.css". A
  // document path without a separator has no directory to add, and the path is returned as it
  // came.
  const size_t slash = document_path.find_last_of("/\\");
  out = slash == String::npos ? path : document_path.substr(0, slash + 1) + path;
}
bool SystemInterface::LogMessage(Log::Type, const String& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return true;
}
void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String& text) { text.clear(); }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

FileInterface::~FileInterface() = default;
size_t FileInterface::Length(FileHandle file) {
  // The position is noted first and restored at the end, so measuring a file does not move a
  // reader that is partway through it.
  const size_t at = Tell(file);
  Seek(file, 0, SEEK_END);
  const size_t length = Tell(file);
  Seek(file, long(at), SEEK_SET);
  return length;
}
size_t file_limit(const String& path) {
  const size_t dot = path.find_last_of('.');
  // A separator after the last dot means the dot belongs to a directory, as in "fonts.ttf/readme",
  // so the name has no extension and takes the document limit.
  if (dot == String::npos || path.find_first_of("/\\", dot) != String::npos) return kDocumentFileLimit;
  String extension = path.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* face : {"ttf", "otf", "ttc", "woff", "woff2"})
    if (extension == face) return kFaceFileLimit;
  return kDocumentFileLimit;
}

const char* file_kind(const String& path) {
  // The kind is worked out from the limit, so the two limit constants must stay different; if they
  // were equal, every file would be named a face in the log.
  return file_limit(path) == kFaceFileLimit ? "a face" : "a document";
}

bool FileInterface::LoadFile(const String& path, String& out) {
  // Cleared before anything can fail; each false return below leaves the output empty rather than
  // holding an earlier file's text.
  out.clear();
  const FileHandle file = Open(path);
  if (file == 0) return false;
  // The length a stream reports may be nothing (a device) or a lie (a file
  // still growing): the read stops one byte past the limit whatever it says.
  const size_t limit = file_limit(path);
  const size_t length = Length(file);
  if (length > limit) {
    Close(file);
    Log::Message(Log::LT_ERROR, "Failed to load file '%s': %zu bytes; %s is at most %zu", path.c_str(),
                 length, file_kind(path), limit);
    return false;
  }
  // One byte of room beyond the reported length: if the read fills even that, the file is longer
  // than reported and the loop below goes on.
  out.resize(length + 1);
  size_t read = Read(out.data(), out.size(), file);
  // Each round doubles the buffer up to limit + 1 and stops at the first read that leaves room.
  // With a limit of 10 and a reported length of 3, the buffer grows 4, 8, 11; filling all 11 bytes
  // proves the file is over the limit without reading the rest of it.
  while (read == out.size() && out.size() <= limit) {
    out.resize(std::min(limit + 1, out.size() * 2));
    read += Read(out.data() + read, out.size() - read, file);
  }
  Close(file);
  if (read > limit) {
    out.clear();
    Log::Message(Log::LT_ERROR, "Failed to load file '%s': more than %zu bytes; %s is at most %zu",
                 path.c_str(), limit, file_kind(path), limit);
    return false;
  }
  out.resize(read);
  return true;
}

void Log::Message(Type type, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters and a terminator. That bounds what a long path can
  // add to the log.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // No system interface is set before start-up, unless the program supplied one, nor after
  // Shutdown; messages from those times still reach stderr.
  if (SystemInterface* sys = GetSystemInterface())
    sys->LogMessage(type, buffer);
  else
    std::fprintf(stderr, "%s\n", buffer);
}

// --- globals ---

bool Initialise() {
  Core& c = core();
  // Only gaps are filled, so interfaces the program set earlier are kept. The renderer has no
  // default: until one is set, Context::Render returns false.
  if (c.system == nullptr) c.system = &c.default_system;
  if (c.files == nullptr) c.files = &c.default_files;
  c.initialised = true;
  return true;
}

void Shutdown() {
  Core& c = core();
  // The contexts go first, while the caches and interfaces their elements may use still stand. The
  // interface pointers are cleared last, so releasing textures and fonts can still reach them. A
  // program that starts the layer again has to set its own interfaces again.
  c.contexts.clear();
  release_texture_cache();
  release_fonts();
  c.initialised = false;
  c.render = nullptr;
  c.system = nullptr;
  c.files = nullptr;
}

void SetRenderInterface(RenderInterface* r) { core().render = r; }
RenderInterface* GetRenderInterface() { return core().render; }
void SetSystemInterface(SystemInterface* s) { core().system = s; }
SystemInterface* GetSystemInterface() { return core().system; }
void SetFileInterface(FileInterface* f) { core().files = f; }
FileInterface* GetFileInterface() { return core().files; }

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render, void*) {
  Core& c = core();
  // Names are unique: a second context under a name already in use is refused, as is any context
  // before Initialise.
  if (!c.initialised || GetContext(name) != nullptr) return nullptr;
  // There is one renderer for the whole layer, so passing one here also replaces it for the
  // contexts that already exist.
  if (render != nullptr) c.render = render;
  c.contexts.push_back(std::make_unique<Context>(name, dimensions));
  return c.contexts.back().get();
}

Context* GetContext(const String& name) {
  for (const auto& ctx : core().contexts)
    if (ctx->GetName() == name) return ctx.get();
  return nullptr;
}

bool RemoveContext(const String& name) {
  auto& list = core().contexts;
  const auto before = list.size();
  // The context and its documents are destroyed at once, not at a later update, so this must not
  // be called from one of its own event listeners.
  std::erase_if(list, [&](const auto& ctx) { return ctx->GetName() == name; });
  return list.size() != before;
}

bool LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) {
  return core().initialised && load_font_face_file(path, fallback_face, weight);
}

bool LoadFontFace(Span<const byte> data, const String& family, Style::FontStyle style,
                  Style::FontWeight weight, bool fallback_face) {
  return core().initialised &&
         load_font_face_data(data, {family, style == Style::FontStyle::Italic}, fallback_face, weight);
}

// --- the context ---

Context::Context(const String& name, Vector2i dimensions)
    : name_(name), dimensions_(dimensions), root_(std::make_unique<Element>("#root")) {
  root_->set_context(this);
}

Context::~Context() {
  // The elements tell the context they go while its members still live.
  root_->SetInnerRML("");
  root_.reset();
}

void Context::SetDimensions(Vector2i dimensions) {
  if (dimensions == dimensions_) return;
  dimensions_ = dimensions;
  request_style();
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
  // Written as a negated comparison so that NaN is refused along with zero and negative ratios;
  // "ratio <= 0" would let NaN through.
  if (ratio == dp_ratio_ || !(ratio > 0.0f)) return;
  dp_ratio_ = ratio;
  request_style();
}

ElementDocument* Context::LoadDocument(const String& path) {
  String text;
  FileInterface* files = GetFileInterface();
  if (files == nullptr || !files->LoadFile(path, text)) {
    Log::Message(Log::LT_ERROR, "Failed to load document %s", path.c_str());
    return nullptr;
  }
  return LoadDocumentFromMemory(text, path);
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
  auto document = std::make_unique<ElementDocument>();
  document->set_source(source_url);
  MarkupHead head;
  // Until AppendChild the document belongs to this function alone, so a refused one is destroyed
  // on return and the context is left unchanged.
  if (!parse_markup(rml, *document, source_url, &head)) return nullptr;
  if (!head.has_body) {
    // Nothing of it would ever show: refused like markup that does not parse.
    Log::Message(Log::LT_ERROR, "Failed to load document %s: %s", source_url.c_str(),
                 rml.find_first_not_of(" \t\r\n") == String::npos ? "it is empty" : "it has no <body>");
    return nullptr;
  }
  for (const auto& [k, v] : head.body_attributes) document->SetAttribute(k, v);
  document->set_title(head.title);
  SystemInterface* sys = GetSystemInterface();
  // Links are resolved against the document's own path. A sheet that cannot be read is logged and
  // skipped, and the document still loads with the remaining styles.
  for (const String& href : head.style_links) {
    String path = href;
    if (sys != nullptr) sys->JoinPath(path, source_url, href);
    String text;
    FileInterface* files = GetFileInterface();
    if (files == nullptr || !files->LoadFile(path, text)) {
      Log::Message(Log::LT_ERROR, "Failed to load style sheet %s", path.c_str());
      continue;
    }
    if (auto sheet = parse_style_sheet(text, path)) document->style_sheets().push_back(std::move(sheet));
  }
  // Inline sheets are added after all linked ones, wherever they stood in the head. Sheets found
  // in the order inline, link end up as link, inline.
  for (const String& text : head.inline_styles)
    if (auto sheet = parse_style_sheet(text, source_url))
      document->style_sheets().push_back(std::move(sheet));
  // The root takes ownership here; the returned pointer is borrowed and is valid only until the
  // document is removed.
  ElementDocument* added = static_cast<ElementDocument*>(root_->AppendChild(std::move(document)));
  request_style();
  return added;
}

void Context::UnloadDocument(ElementDocument* document) {
  // Only a direct child of this context's root is accepted, so null, another context's document or
  // one already removed from the tree but still alive is ignored.
  if (document == nullptr || document->GetParentNode() != root_.get()) return;
  // Not while an event may still run inside it: at the next update.
  if (std::find(unload_later_.begin(), unload_later_.end(), document) == unload_later_.end())
    unload_later_.push_back(document);
  // Hiding takes effect now: Render, layout and hit tests skip documents that are not shown. The
  // document still counts in GetNumDocuments until the next update removes it.
  document->Hide();
}

int Context::GetNumDocuments() const { return root_->GetNumChildren(); }

ElementDocument* Context::GetDocument(int index) const {
  return dynamic_cast<ElementDocument*>(root_->GetChild(index));
}

bool Context::Update() {
  for (ElementDocument* doc : unload_later_) root_->RemoveChild(doc);
  unload_later_.clear();
  Element::Layout& root = root_->layout();
  root.content = {float(dimensions_.x), float(dimensions_.y)};
  // A second round settles the hover of what a pass put under a resting
  // pointer (a page just built), so that the frame drawn next already shows
  // it and the frame after it draws the same. Hover rules that move boxes
  // under the pointer again wait for the next update rather than loop here.
  for (int round = 0; round < 2 && (style_dirty_ || layout_dirty_); ++round) {
    if (style_dirty_) {
      // Styles are computed for hidden documents too, while layout below covers only those shown.
      for (const auto& child : root_->children())
        if (auto* doc = dynamic_cast<ElementDocument*>(child.get()))
          compute_document_style(*doc, dp_ratio_, dimensions_);
      style_dirty_ = false;
      layout_dirty_ = true;
    }
    // Cleared before the layout, not after it, so that a mark made by the layout or by the new
    // hover survives and brings on the second round.
    layout_dirty_ = false;
    for (const auto& child : root_->children())
      if (auto* doc = dynamic_cast<ElementDocument*>(child.get()); doc != nullptr && doc->IsShown())
        layout_document(*doc, dimensions_, dp_ratio_);
    // What lies under a resting pointer may have changed.
    if (mouse_inside_) set_hover(GetElementAtPoint({float(mouse_.x), float(mouse_.y)}), 0);
  }
  return true;
}

bool Context::Render() {
  RenderInterface* render = GetRenderInterface();
  if (render == nullptr) return false;
  for (const auto& child : root_->children())
    if (auto* doc = dynamic_cast<ElementDocument*>(child.get()); doc != nullptr && doc->IsShown())
      paint_document(*doc, *render);
  return true;
}

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore, Element* element) {
  // With an element given, only that element is tested and `ignore` plays no part; otherwise
  // `ignore` leaves out one whole document.
  if (element != nullptr) return hit_test(*element, point);
  const auto& docs = root_->children();
  // Render paints documents first to last, so later ones lie on top; searching backwards finds the
  // one the user sees.
  for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
    auto* doc = dynamic_cast<ElementDocument*>(it->get());
    if (doc == nullptr || !doc->IsShown() || doc == ignore) continue;
    if (Element* hit = hit_test(*doc, point)) return hit;
  }
  return nullptr;
}

void Context::element_gone(Element* element) {
  // The element is on its way out, so the pointers are just dropped: no blur or mouseout is sent
  // to it.
  if (hover_ == element) hover_ = nullptr;
  if (active_ == element) active_ = nullptr;
  if (focus_ == element) focus_ = nullptr;
  std::erase(hover_chain_, element);
  // Compared as elements: the one going need not be a document.
  std::erase_if(unload_later_, [element](ElementDocument* d) { return static_cast<Element*>(d) == element; });
}

void Context::set_focus(Element* element) {
  if (element == focus_) return;
  if (focus_ != nullptr) {
    focus_->set_pseudo("focus", false);
    Element* old = focus_;
    // Cleared before the event goes out, so a blur listener that moves the focus itself does not
    // blur the same element a second time.
    focus_ = nullptr;
    old->DispatchEvent("blur", {}, false, false);
  }
  focus_ = element;
  if (focus_ != nullptr) {
    focus_->set_pseudo("focus", true);
    focus_->DispatchEvent("focus", {}, false, false);
  }
}

Dictionary Context::mouse_parameters(int button, int modifiers) const {
  Dictionary p{{"mouse_x", mouse_.x},
               {"mouse_y", mouse_.y},
               {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
               {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
               {"alt_key", (modifiers & Input::KM_ALT) != 0},
               {"meta_key", (modifiers & Input::KM_META) != 0}};
  // Moves, hovers and wheel turns pass -1 and get no "button" entry at all, rather than one with a
  // made-up number.
  if (button >= 0) p["button"] = button;
  return p;
}

void Context::set_hover(Element* element, int modifiers) {
  Vector<Element*> chain;
  // Hover applies to the element and all its ancestors. Moving between two buttons in one panel
  // clears the first button and sets the second, while the panel stays hovered throughout.
  for (Element* e = element; e != nullptr; e = e->GetParentNode()) chain.push_back(e);
  for (Element* e : hover_chain_)
    if (std::find(chain.begin(), chain.end(), e) == chain.end()) e->set_pseudo("hover", false);
  for (Element* e : chain) e->set_pseudo("hover", true);
  hover_chain_ = chain;
  // The chain above is refreshed even when the element is the same, as its ancestors may have
  // changed; only the events depend on a new element.
  if (element == hover_) return;
  // A mouseout listener may destroy the element being entered. The observer then gives null, and
  // mouseover is not sent.
  ObserverPtr<Element> old = hover_ != nullptr ? hover_->GetObserverPtr() : ObserverPtr<Element>();
  hover_ = element;
  const ObserverPtr<Element> now = element != nullptr ? element->GetObserverPtr() : ObserverPtr<Element>();
  if (Element* o = old.get()) o->DispatchEvent("mouseout", mouse_parameters(-1, modifiers));
  if (Element* n = now.get()) n->DispatchEvent("mouseover", mouse_parameters(-1, modifiers));
}

bool Context::pointer_move(Vector2f point, int modifiers) {
  // Floor, not truncation, so that positions left of or above the origin stay outside: -0.5
  // becomes -1 rather than 0. The hit test below uses the unrounded point.
  mouse_ = {int(std::floor(point.x)), int(std::floor(point.y))};
  mouse_inside_ = true;
  set_hover(GetElementAtPoint(point), modifiers);
  if (hover_ != nullptr) hover_->DispatchEvent("mousemove", mouse_parameters(-1, modifiers));
  // True means nothing lies under the pointer, leaving the input free for the program behind the
  // documents.
  return hover_ == nullptr;
}

bool Context::pointer_down(int button, int modifiers) {
  if (hover_ == nullptr) return true;
  // Taken before set_focus, whose blur and focus listeners may destroy the pressed element before
  // mousedown is sent.
  const ObserverPtr<Element> target = hover_->GetObserverPtr();
  if (button == 0) {
    active_ = hover_;
    for (Element* e = active_; e != nullptr; e = e->GetParentNode()) e->set_pseudo("active", true);
    // A press focuses the element when it takes focus, else its document.
    Element* focus = hover_;
    while (focus != nullptr && !focus->HasAttribute("tabindex") &&
           dynamic_cast<ElementDocument*>(focus) == nullptr)
      focus = focus->GetParentNode();
    if (focus != nullptr) set_focus(focus);
  }
  if (Element* t = target.get()) t->DispatchEvent("mousedown", mouse_parameters(button, modifiers));
  return false;
}

bool Context::pointer_up(int button, int modifiers, bool click) {
  // Remembered before active_ is cleared below, because the click test needs it. Other buttons
  // leave it null and so never click.
  Element* pressed = button == 0 ? active_ : nullptr;
  if (button == 0) {
    for (Element* e = active_; e != nullptr; e = e->GetParentNode()) e->set_pseudo("active", false);
    active_ = nullptr;
  }
  if (hover_ == nullptr) return true;
  const ObserverPtr<Element> target = hover_->GetObserverPtr();
  hover_->DispatchEvent("mouseup", mouse_parameters(button, modifiers));
  Element* t = target.get();
  // A click needs press and release on the same element, still alive after mouseup. Pressing on
  // one button and releasing on another sends mouseup to the second and no click to either.
  if (click && t != nullptr && pressed != nullptr && pressed == t)
    t->DispatchEvent("click", mouse_parameters(button, modifiers));
  return false;
}

bool Context::ProcessMouseMove(int x, int y, int modifiers) {
  return pointer_move({float(x), float(y)}, modifiers);
}
bool Context::ProcessMouseButtonDown(int button, int modifiers) { return pointer_down(button, modifiers); }
bool Context::ProcessMouseButtonUp(int button, int modifiers) { return pointer_up(button, modifiers, true); }

bool Context::ProcessMouseWheel(Vector2f delta, int modifiers) {
  if (hover_ == nullptr) return true;
  Dictionary p = mouse_parameters(-1, modifiers);
  p["wheel_delta_x"] = delta.x;
  p["wheel_delta_y"] = delta.y;
  const ObserverPtr<Element> target = hover_->GetObserverPtr();
  const bool go_on = hover_->DispatchEvent("mousescroll", p);
  // The default: a scrolling box under the pointer moves three lines a notch.
  if (Element* t = target.get(); go_on && t != nullptr) {
    // A line is 1.2 times the font size, with 16 pixels assumed for an element without style. At
    // 16 pixels a notch of 1 scrolls 19.2 * 3 = 57.6 pixels.
    const float line = t->style() != nullptr ? t->style()->font_size * 1.2f : 19.2f;
    scroll_by(t, delta.y * line * 3.0f);
  }
  return false;
}

bool Context::ProcessMouseLeave() {
  // Cleared so that Update does not put the hover back at the pointer's last position.
  mouse_inside_ = false;
  set_hover(nullptr, 0);
  return true;
}

bool Context::ProcessTouchStart(const TouchList& touches, int modifiers) {
  bool free = true;
  for (const Touch& t : touches) {
    // One finger is followed at a time; until its end or cancel arrives, the start of any other is
    // skipped here.
    if (touch_primary_) continue;
    // The first finger stands in for the mouse; others only reach listeners.
    touch_primary_ = true;
    touch_id_ = t.identifier;
    touch_start_ = touch_last_ = t.position;
    touch_dragged_ = false;
    // The move comes first because pointer_down presses whatever is hovered. It also stands left
    // of the && so that it runs for its effect whatever `free` holds.
    free = pointer_move(t.position, modifiers) && free;
    pointer_down(0, modifiers);
  }
  return free;
}

bool Context::ProcessTouchMove(const TouchList& touches, int modifiers) {
  for (const Touch& t : touches) {
    if (!touch_primary_ || t.identifier != touch_id_) continue;
    const Vector2f moved = t.position - touch_start_;
    // The distance is |x| + |y|, with a threshold that grows with the pixel ratio: at ratio 2 it
    // is 20 pixels, so a move of (12, 9) counts as a drag. The mark stays for the rest of the
    // touch, so returning to the start does not make it a click again.
    if (std::abs(moved.x) + std::abs(moved.y) > 10.0f * dp_ratio_) touch_dragged_ = true;
    // The content follows the finger: moving up from y = 300 to 280 gives +20 and scrolls further
    // down.
    if (touch_dragged_) scroll_by(hover_, touch_last_.y - t.position.y);
    touch_last_ = t.position;
    pointer_move(t.position, modifiers);
  }
  return true;
}

bool Context::ProcessTouchEnd(const TouchList& touches, int modifiers) {
  for (const Touch& t : touches) {
    if (!touch_primary_ || t.identifier != touch_id_) continue;
    touch_primary_ = false;
    // The release must act on what lies under the final position, so the hover is brought there
    // before pointer_up. A touch that became a drag is released without a click.
    pointer_move(t.position, modifiers);
    pointer_up(0, modifiers, !touch_dragged_);
    ProcessMouseLeave();
  }
  return true;
}

bool Context::ProcessTouchCancel(const TouchList& touches) {
  for (const Touch& t : touches) {
    if (!touch_primary_ || t.identifier != touch_id_) continue;
    touch_primary_ = false;
    // The press is still undone and mouseup sent, so that nothing stays in the active state, but a
    // cancelled touch never clicks.
    pointer_up(0, 0, false);
    ProcessMouseLeave();
  }
  return true;
}

bool Context::ProcessKeyDown(Input::KeyIdentifier key, int modifiers) {
  // Without a focused element keys go to the root, so a listener there still hears them.
  Element* target = focus_ != nullptr ? focus_ : root_.get();
  Dictionary p{{"key_identifier", int(key)},
               {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
               {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
               {"alt_key", (modifiers & Input::KM_ALT) != 0},
               {"meta_key", (modifiers & Input::KM_META) != 0}};
  return target->DispatchEvent("keydown", p);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key, int modifiers) {
  Element* target = focus_ != nullptr ? focus_ : root_.get();
  return target->DispatchEvent(
      "keyup", {{"key_identifier", int(key)}, {"ctrl_key", (modifiers & Input::KM_CTRL) != 0}});
}

bool Context::ProcessTextInput(const String& text) {
  Element* target = focus_ != nullptr ? focus_ : root_.get();
  return target->DispatchEvent("textinput", {{"text", text}});
}

}  // namespace Rml

// The document layer: the menus' markup documents, their style sheets, the
// layout of both and their drawing, in the shape of the UI library the menus
// were written against (namespace Rml), so that the library itself could take
// its place without a change to its callers. What the front end reaches:
//
//   - start-up: the three interfaces (render, system, file), Initialise,
//     CreateContext, LoadFontFace (FreeType), Shutdown;
//   - a Context: LoadDocument, Update, Render, the mouse, wheel, touch, key
//     and text calls, GetElementAtPoint, its size and density ratio;
//   - documents (Show, Hide) and elements: SetInnerRML, GetElementById,
//     classes, attributes, inline properties, IsVisible, DispatchEvent,
//     listeners, focus and scrolling.
//
// The markup is the menus' subset of HTML (elements, attributes, text,
// entities, <link> to a style sheet, <style>); the style sheets the menus'
// subset of CSS (type, class, id and pseudo-class selectors with descendant
// and child combinators; the box model, block, inline and inline-block flow,
// relative and absolute positioning, overflow, fonts, colours, rounded
// borders, gradient and image decorators, opacity and filters). Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Rml {

using String = std::string;
template <typename T>
using Vector = std::vector<T>;
template <typename T>
using UniquePtr = std::unique_ptr<T>;
template <typename T>
using Span = std::span<T>;
using byte = unsigned char;

struct Vector2f {
  float x = 0.0f;
  float y = 0.0f;
  Vector2f operator+(Vector2f o) const { return {x + o.x, y + o.y}; }
  Vector2f operator-(Vector2f o) const { return {x - o.x, y - o.y}; }
  Vector2f operator*(float s) const { return {x * s, y * s}; }
  bool operator==(const Vector2f&) const = default;
};

struct Vector2i {
  int x = 0;
  int y = 0;
  bool operator==(const Vector2i&) const = default;
};

// Straight alpha.
struct Colourb {
  byte red = 255;
  byte green = 255;
  byte blue = 255;
  byte alpha = 255;
  bool operator==(const Colourb&) const = default;
};

// Premultiplied alpha: every colour the render interface receives.
struct ColourbPremultiplied {
  byte red = 0;
  byte green = 0;
  byte blue = 0;
  byte alpha = 0;
  bool operator==(const ColourbPremultiplied&) const = default;
};
ColourbPremultiplied premultiply(Colourb colour, float opacity = 1.0f);

// The vertex of every geometry: 20 bytes, as the GPU pipelines read it.
struct Vertex {
  Vector2f position;
  ColourbPremultiplied colour;
  Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);
static_assert(offsetof(Vertex, colour) == 8);
static_assert(offsetof(Vertex, tex_coord) == 12);

struct Rectanglei {
  Vector2i p0;  // left, top
  Vector2i p1;  // right, bottom (exclusive)
  static Rectanglei FromCorners(Vector2i a, Vector2i b) { return {a, b}; }
  int Left() const { return p0.x; }
  int Top() const { return p0.y; }
  int Right() const { return p1.x; }
  int Bottom() const { return p1.y; }
  int Width() const { return p1.x - p0.x; }
  int Height() const { return p1.y - p0.y; }
  bool operator==(const Rectanglei&) const = default;
};

// Column-major 4x4: element [column * 4 + row].
struct Matrix4f {
  float m[16] = {};
  static Matrix4f Identity();
  const float* data() const { return m; }
};

using TextureHandle = uintptr_t;
using CompiledGeometryHandle = uintptr_t;
using CompiledFilterHandle = uintptr_t;
using CompiledShaderHandle = uintptr_t;
using LayerHandle = uintptr_t;
using FileHandle = uintptr_t;

enum class ClipMaskOperation { Set, SetInverse, Intersect };
enum class BlendMode { Blend, Replace };

struct ColorStop {
  ColourbPremultiplied color;
  float position = 0.0f;  // 0..1 along the gradient line
  bool operator==(const ColorStop&) const = default;
};
using ColorStopList = Vector<ColorStop>;

// A value of an event parameter or a filter's or shader's dictionary. Get
// converts as the style sheets write values: numbers and booleans from text
// ("true", "1"), vectors from "x, y", colours from "r, g, b, a".
class Variant {
 public:
  using Value =
      std::variant<std::monostate, bool, int64_t, uint64_t, double, String, Vector2f, Colourb, ColorStopList>;
  Variant() = default;
  Variant(bool v) : value_(v) {}
  Variant(int v) : value_(int64_t(v)) {}
  Variant(int64_t v) : value_(v) {}
  Variant(uint64_t v) : value_(v) {}
  Variant(float v) : value_(double(v)) {}
  Variant(double v) : value_(v) {}
  Variant(const char* v) : value_(String(v)) {}
  Variant(String v) : value_(std::move(v)) {}
  Variant(Vector2f v) : value_(v) {}
  Variant(Colourb v) : value_(v) {}
  Variant(ColorStopList v) : value_(std::move(v)) {}

  bool empty() const { return value_.index() == 0; }
  const Value& value() const { return value_; }
  template <typename T>
  T Get(T fallback = T{}) const;

 private:
  Value value_;
};
template <>
bool Variant::Get<bool>(bool) const;
template <>
int Variant::Get<int>(int) const;
template <>
int64_t Variant::Get<int64_t>(int64_t) const;
template <>
uint64_t Variant::Get<uint64_t>(uint64_t) const;
template <>
float Variant::Get<float>(float) const;
template <>
double Variant::Get<double>(double) const;
template <>
String Variant::Get<String>(String) const;
template <>
Vector2f Variant::Get<Vector2f>(Vector2f) const;
template <>
Colourb Variant::Get<Colourb>(Colourb) const;
template <>
ColorStopList Variant::Get<ColorStopList>(ColorStopList) const;
using Dictionary = std::map<String, Variant>;

namespace Log {
enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };
// printf-style; goes to the system interface's LogMessage.
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace Log

namespace Input {
enum KeyIdentifier : int {
  KI_UNKNOWN = 0,
  KI_SPACE = 1,
  KI_0 = 2,
  KI_1,
  KI_2,
  KI_3,
  KI_4,
  KI_5,
  KI_6,
  KI_7,
  KI_8,
  KI_9,
  KI_A = 12,
  KI_B,
  KI_C,
  KI_D,
  KI_E,
  KI_F,
  KI_G,
  KI_H,
  KI_I,
  KI_J,
  KI_K,
  KI_L,
  KI_M,
  KI_N,
  KI_O,
  KI_P,
  KI_Q,
  KI_R,
  KI_S,
  KI_T,
  KI_U,
  KI_V,
  KI_W,
  KI_X,
  KI_Y,
  KI_Z,
  KI_OEM_1 = 38,
  KI_OEM_PLUS,
  KI_OEM_COMMA,
  KI_OEM_MINUS,
  KI_OEM_PERIOD,
  KI_OEM_2,
  KI_OEM_3,
  KI_OEM_4,
  KI_OEM_5,
  KI_OEM_6,
  KI_OEM_7,
  KI_NUMPAD0 = 50,
  KI_NUMPAD1,
  KI_NUMPAD2,
  KI_NUMPAD3,
  KI_NUMPAD4,
  KI_NUMPAD5,
  KI_NUMPAD6,
  KI_NUMPAD7,
  KI_NUMPAD8,
  KI_NUMPAD9,
  KI_NUMPADENTER,
  KI_MULTIPLY,
  KI_ADD,
  KI_SUBTRACT,
  KI_DECIMAL,
  KI_DIVIDE,
  KI_BACK = 69,
  KI_TAB,
  KI_CLEAR,
  KI_RETURN,
  KI_PAUSE,
  KI_CAPITAL,
  KI_ESCAPE,
  KI_PRIOR,
  KI_NEXT,
  KI_END,
  KI_HOME,
  KI_LEFT,
  KI_UP,
  KI_RIGHT,
  KI_DOWN,
  KI_SELECT,
  KI_PRINT,
  KI_SNAPSHOT,
  KI_INSERT,
  KI_DELETE,
  KI_HELP,
  KI_LWIN = 90,
  KI_RWIN,
  KI_APPS,
  KI_F1 = 100,
  KI_F2,
  KI_F3,
  KI_F4,
  KI_F5,
  KI_F6,
  KI_F7,
  KI_F8,
  KI_F9,
  KI_F10,
  KI_F11,
  KI_F12,
  KI_NUMLOCK = 130,
  KI_SCROLL,
  KI_LSHIFT = 140,
  KI_RSHIFT,
  KI_LCONTROL,
  KI_RCONTROL,
  KI_LMENU,
  KI_RMENU,
};
enum KeyModifier : int {
  KM_CTRL = 1 << 0,
  KM_SHIFT = 1 << 1,
  KM_ALT = 1 << 2,
  KM_META = 1 << 3,
  KM_CAPSLOCK = 1 << 4,
  KM_NUMLOCK = 1 << 5,
  KM_SCROLLLOCK = 1 << 6,
};
}  // namespace Input

using TouchId = uint64_t;
struct Touch {
  TouchId identifier = 0;
  Vector2f position;
};
using TouchList = Vector<Touch>;

// The GPU side: 22 operations in the library's slot order. Handles are
// opaque to the document layer; 0 is "none".
class RenderInterface {
 public:
  virtual ~RenderInterface();
  virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
  virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                              TextureHandle texture) = 0;
  virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
  virtual TextureHandle LoadTexture(Vector2i& dimensions, const String& source) = 0;
  virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i dimensions) = 0;
  virtual void ReleaseTexture(TextureHandle texture) = 0;
  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(Rectanglei region) = 0;
  virtual void EnableClipMask(bool enable);
  virtual void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry,
                                Vector2f translation);
  virtual void SetTransform(const Matrix4f* transform);
  virtual LayerHandle PushLayer();
  virtual void CompositeLayers(LayerHandle source, LayerHandle destination, BlendMode blend_mode,
                               Span<const CompiledFilterHandle> filters);
  virtual void PopLayer();
  virtual TextureHandle SaveLayerAsTexture();
  virtual CompiledFilterHandle SaveLayerAsMaskImage();
  virtual CompiledFilterHandle CompileFilter(const String& name, const Dictionary& parameters);
  virtual void ReleaseFilter(CompiledFilterHandle filter);
  virtual CompiledShaderHandle CompileShader(const String& name, const Dictionary& parameters);
  virtual void RenderShader(CompiledShaderHandle shader, CompiledGeometryHandle geometry,
                            Vector2f translation, TextureHandle texture);
  virtual void ReleaseShader(CompiledShaderHandle shader);
};

// Time, log, clipboard, cursor and on-screen keyboard.
class SystemInterface {
 public:
  virtual ~SystemInterface();
  virtual double GetElapsedTime();
  virtual int TranslateString(String& translated, const String& input);
  // `path` relative to the document at `document_path`, or as it is when
  // absolute.
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  virtual bool LogMessage(Log::Type type, const String& message);
  virtual void SetMouseCursor(const String& cursor_name);
  virtual void SetClipboardText(const String& text);
  virtual void GetClipboardText(String& text);
  virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
  virtual void DeactivateKeyboard();
};

// The largest file the layer loads of each kind, each well past the largest
// real one: a document or style sheet (the menus' are some 100 KB), and a
// face (whole scripts of ideographs hold 20 to 30 MB).
inline constexpr size_t kDocumentFileLimit = size_t{8} << 20;
inline constexpr size_t kFaceFileLimit = size_t{64} << 20;
// The limit of the file at `path`: a face's for the face files' names
// (".ttf", ".otf", ".ttc", ".woff", ".woff2", in any case), else a
// document's.
size_t file_limit(const String& path);
// The kind of file the limit is for, for a refusal: "a face", "a document".
const char* file_kind(const String& path);

class FileInterface {
 public:
  virtual ~FileInterface();
  virtual FileHandle Open(const String& path) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual size_t Read(void* buffer, size_t size, FileHandle file) = 0;
  virtual bool Seek(FileHandle file, long offset, int origin) = 0;
  virtual size_t Tell(FileHandle file) = 0;
  virtual size_t Length(FileHandle file);
  // The whole file into `out_data`, when it holds at most file_limit(path)
  // bytes; a longer one is refused (logged, false) before its bytes are
  // taken.
  virtual bool LoadFile(const String& path, String& out_data);
};

class Element;
class ElementDocument;
class Context;
class Event;
struct StyleSheet;
struct ComputedStyle;

// A weak reference: empty once the element is destroyed.
template <typename T>
class ObserverPtr {
 public:
  ObserverPtr() = default;
  explicit ObserverPtr(std::shared_ptr<T*> cell) : cell_(std::move(cell)) {}
  T* get() const { return cell_ ? *cell_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }

 private:
  std::shared_ptr<T*> cell_;
};

class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void ProcessEvent(Event& event) = 0;
  virtual void OnAttach(Element*) {}
  virtual void OnDetach(Element*) {}
};

class Event {
 public:
  enum class Phase { None = 0, Capture = 1, Target = 2, Bubble = 4 };
  Event(Element* target, String type, Dictionary parameters, bool interruptible);
  const String& GetType() const { return type_; }
  // Null once a listener destroyed the target.
  Element* GetTargetElement() const { return target_.get(); }
  Element* GetCurrentElement() const { return current_; }
  Phase GetPhase() const { return phase_; }
  const Dictionary& GetParameters() const { return parameters_; }
  template <typename T>
  T GetParameter(const String& name, T fallback) const {
    auto it = parameters_.find(name);
    return it == parameters_.end() ? fallback : it->second.Get<T>(fallback);
  }
  bool IsInterruptible() const { return interruptible_; }
  bool IsPropagating() const { return propagating_; }
  void StopPropagation() {
    if (interruptible_) propagating_ = false;
  }
  void StopImmediatePropagation() {
    if (interruptible_) propagating_ = immediate_ = false;
  }

 private:
  friend class Element;
  ObserverPtr<Element> target_;
  Element* current_ = nullptr;
  String type_;
  Dictionary parameters_;
  Phase phase_ = Phase::None;
  bool interruptible_;
  bool propagating_ = true;
  bool immediate_ = true;
};

enum class BoxArea { Margin, Border, Padding, Content };
enum class ModalFlag { None, Modal, Keep };
enum class FocusFlag { None, Document, Keep, Auto };

namespace Style {
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class FontStyle : uint8_t { Normal, Italic };
}  // namespace Style

// What the drawing of one element reads of its style, resolved to pixels.
// Filled by the style pass; a reader outside it reads, never writes.
struct ComputedValues {
  float opacity() const { return opacity_; }
  Colourb background_color() const { return background_color_; }
  Colourb color() const { return color_; }
  float border_width(int side) const { return border_width_[side]; }
  Colourb border_color(int side) const { return border_color_[side]; }
  float font_size() const { return font_size_; }
  bool has_decorator() const { return has_decorator_; }
  bool has_filter() const { return has_filter_; }
  bool visible() const { return visible_; }
  // Whether the element draws anything itself (a background, a border, a
  // decorator, an image or text), whatever its opacity.
  bool draws() const;

  float opacity_ = 1.0f;
  Colourb background_color_{0, 0, 0, 0};
  Colourb color_{0, 0, 0, 255};
  float border_width_[4] = {};
  Colourb border_color_[4] = {};
  float font_size_ = 16.0f;
  bool has_decorator_ = false;
  bool has_filter_ = false;
  bool visible_ = true;
  bool has_image_ = false;
  bool has_text_ = false;
};

// One laid-out piece of text: a run of one line in one face.
struct TextRun {
  Vector2f position;  // left end of the baseline, in the layout parent's content box
  String text;
  float width = 0.0f;
};

// One line's share of an inline element (for its background and borders and
// for hit tests), in the layout parent's content box.
struct InlineFragment {
  float x = 0, y = 0, width = 0, height = 0;
};

class Element {
 public:
  Element(const String& tag);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const String& GetTagName() const { return tag_; }
  const String& GetId() const { return id_; }
  void SetId(const String& id);
  ElementDocument* GetOwnerDocument() const;
  Context* GetContext() const { return context_; }
  Element* GetParentNode() const { return parent_; }

  // Children: text nodes ("#text") count as DOM children.
  int GetNumChildren(bool include_non_dom_elements = false) const;
  Element* GetChild(int index) const;
  Element* GetFirstChild() const { return GetChild(0); }
  Element* AppendChild(UniquePtr<Element> element);
  UniquePtr<Element> RemoveChild(Element* element);
  Element* GetElementById(const String& id);
  void GetElementsByClassName(Vector<Element*>& out, const String& class_name);

  // Replaces the children with the parsed markup; malformed markup logs one
  // line and leaves the element empty.
  void SetInnerRML(const String& rml);
  String GetInnerRML() const;

  void SetClass(const String& name, bool activate);
  bool IsClassSet(const String& name) const;
  void SetClassNames(const String& names);
  String GetClassNames() const;

  void SetAttribute(const String& name, const String& value);
  bool HasAttribute(const String& name) const;
  String GetAttribute(const String& name, const String& fallback = {}) const;
  void RemoveAttribute(const String& name);

  // Inline properties: false when the name or value does not parse.
  bool SetProperty(const String& name, const String& value);
  void RemoveProperty(const String& name);
  // The inline value as written, empty when none is set.
  String GetInlineProperty(const String& name) const;

  const ComputedValues& GetComputedValues() const { return computed_; }
  bool IsVisible(bool include_ancestors = false) const;
  bool IsPseudoClassSet(const String& pseudo) const;

  // Box geometry after the last layout, in context pixels.
  Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content) const;
  Vector2f GetBoxSize(BoxArea area = BoxArea::Content) const;
  float GetOffsetWidth() const { return GetBoxSize(BoxArea::Border).x; }
  float GetOffsetHeight() const { return GetBoxSize(BoxArea::Border).y; }
  float GetClientHeight() const { return GetBoxSize(BoxArea::Padding).y; }
  float GetScrollTop() const { return scroll_.y; }
  void SetScrollTop(float top);
  float GetScrollHeight() const;
  void ScrollIntoView(bool align_with_top = true);

  void AddEventListener(const String& type, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(const String& type, EventListener* listener, bool in_capture_phase = false);
  // False when a listener stopped the event.
  bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible = true,
                     bool bubbles = true);

  bool Focus();
  void Blur();
  void Click();

  ObserverPtr<Element> GetObserverPtr() const { return ObserverPtr<Element>(self_); }

  // The document layer's own state, reached by its parts (style, layout,
  // drawing, input); not for callers.
  struct Layout {
    Element* layout_parent = nullptr;                       // whose content box `position` is in
    Vector2f position;                                      // border box's top left
    Vector2f content;                                       // content size
    float margin[4] = {}, border[4] = {}, padding[4] = {};  // top, right, bottom, left
    Vector2f absolute;                                      // border box's top left in the context
    float content_height = 0.0f;                            // what the children need (scrolling)
    bool inline_level = false;
    bool laid_out = false;
    Vector<InlineFragment> fragments;
    Vector<TextRun> runs;
  };
  Layout& layout() { return layout_; }
  const Layout& layout() const { return layout_; }
  const Vector<UniquePtr<Element>>& children() const { return children_; }
  ComputedStyle* style() const { return style_.get(); }
  const String& text() const { return text_; }
  void set_text(String text);
  const std::map<String, String>& attributes() const { return attributes_; }
  const Vector<String>& classes() const { return classes_; }
  const std::map<String, String>& inline_properties() const { return inline_properties_; }
  void set_pseudo(const char* name, bool on);
  void set_context(Context* context);
  ComputedValues& computed() { return computed_; }
  Vector2f& scroll() { return scroll_; }
  TextureHandle& texture() { return texture_; }
  Vector2i& texture_size() { return texture_size_; }
  bool texture_tried = false;

 protected:
  friend class Context;
  Element* parent_ = nullptr;
  Context* context_ = nullptr;

 private:
  void dirty_style();
  String tag_;
  String id_;
  String text_;
  Vector<String> classes_;
  std::map<String, String> attributes_;
  std::map<String, String> inline_properties_;
  Vector<String> pseudo_;
  Vector<UniquePtr<Element>> children_;
  struct Listener {
    String type;
    EventListener* listener;
    bool capture;
  };
  Vector<Listener> listeners_;
  ComputedValues computed_;
  std::unique_ptr<ComputedStyle> style_;
  Layout layout_;
  Vector2f scroll_;
  TextureHandle texture_ = 0;
  Vector2i texture_size_;
  std::shared_ptr<Element*> self_;
};

class ElementDocument : public Element {
 public:
  ElementDocument();
  ~ElementDocument() override;
  void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
  void Hide();
  void Close();
  const String& GetSourceURL() const { return source_url_; }
  const String& GetTitle() const { return title_; }
  bool IsShown() const { return shown_; }

  // The document layer's own: the style sheets the document links or holds.
  void set_source(String url) { source_url_ = std::move(url); }
  void set_title(String title) { title_ = std::move(title); }
  std::vector<std::shared_ptr<const StyleSheet>>& style_sheets() { return sheets_; }

 private:
  String source_url_;
  String title_;
  bool shown_ = false;
  std::vector<std::shared_ptr<const StyleSheet>> sheets_;
};

class Context {
 public:
  Context(const String& name, Vector2i dimensions);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const String& GetName() const { return name_; }
  Vector2i GetDimensions() const { return dimensions_; }
  void SetDimensions(Vector2i dimensions);
  float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
  void SetDensityIndependentPixelRatio(float ratio);

  // Restyles and lays out what changed; Render draws through the render
  // interface.
  bool Update();
  bool Render();

  // Null when the file does not open or its markup is malformed (one log line).
  ElementDocument* LoadDocument(const String& path);
  ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "[from memory]");
  void UnloadDocument(ElementDocument* document);
  int GetNumDocuments() const;
  ElementDocument* GetDocument(int index) const;

  Element* GetRootElement() { return root_.get(); }
  Element* GetFocusElement() const { return focus_; }
  Element* GetHoverElement() const { return hover_; }
  Element* GetElementAtPoint(Vector2f point, const Element* ignore = nullptr, Element* element = nullptr);

  // Input; each returns true when the input was not taken by an element.
  bool ProcessMouseMove(int x, int y, int key_modifier_state);
  bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
  bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
  bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
  bool ProcessMouseLeave();
  bool ProcessTouchStart(const TouchList& touches, int key_modifier_state);
  bool ProcessTouchMove(const TouchList& touches, int key_modifier_state);
  bool ProcessTouchEnd(const TouchList& touches, int key_modifier_state);
  bool ProcessTouchCancel(const TouchList& touches);
  bool ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
  bool ProcessTextInput(const String& text);

  // The document layer's own.
  void request_layout() { layout_dirty_ = true; }
  void request_style() { style_dirty_ = layout_dirty_ = true; }
  void element_gone(Element* element);
  void set_focus(Element* element);
  Vector2i mouse_position() const { return mouse_; }

 private:
  bool pointer_move(Vector2f point, int modifiers);
  bool pointer_down(int button, int modifiers);
  bool pointer_up(int button, int modifiers, bool click);
  void set_hover(Element* element, int modifiers);
  Dictionary mouse_parameters(int button, int modifiers) const;

  String name_;
  Vector2i dimensions_;
  float dp_ratio_ = 1.0f;
  UniquePtr<Element> root_;
  Element* hover_ = nullptr;
  Element* active_ = nullptr;
  Element* focus_ = nullptr;
  Vector<Element*> hover_chain_;
  Vector2i mouse_{-1, -1};
  bool mouse_inside_ = false;
  // The touch that stands in for the mouse, and whether it dragged a scroll.
  bool touch_primary_ = false;
  TouchId touch_id_ = 0;
  Vector2f touch_last_;
  Vector2f touch_start_;
  bool touch_dragged_ = false;
  bool style_dirty_ = true;
  bool layout_dirty_ = true;
  Vector<ElementDocument*> unload_later_;
};

bool Initialise();
void Shutdown();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetFileInterface(FileInterface* file_interface);
FileInterface* GetFileInterface();
// Null when a context of that name exists or the layer is not initialised.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr,
                       void* text_input_handler = nullptr);
Context* GetContext(const String& name);
bool RemoveContext(const String& name);
// One face from a font file (through the file interface), by its own family,
// style and weight; `fallback_face` faces serve glyphs other faces lack.
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
// One face from a font file's bytes in memory (copied), under the family,
// style and weight given whatever the file says: a face standing in for
// another.
bool LoadFontFace(Span<const byte> data, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false);

// Text made safe to put into markup: '<', '>' and '&' become entities.
String escape_markup(const String& text);
// The same, with both quotes made entities too, for attribute values.
String escape_attribute(const String& text);

}  // namespace Rml

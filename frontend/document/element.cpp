// Elements and documents: the tree, classes, attributes, inline properties,
// listeners and event dispatch, focus and scrolling.
#include "frontend/document/markup.h"
#include "frontend/document/style.h"

#include <algorithm>

namespace Rml {
namespace {

// Recursive, depth first. A text node yields just its escaped text, while other elements get a
// start tag, their attributes, their children and a closing tag, even when empty. Only the
// attribute map is written, which is why the id and class setters below keep their entries in it
// up to date.
void serialise(const Element& e, String& out) {
  if (e.GetTagName() == "#text") {
    out += escape_markup(e.text());
    return;
  }
  out += "<" + e.GetTagName();
  for (const auto& [k, v] : e.attributes()) out += " " + k + "=\"" + escape_attribute(v) + "\"";
  out += ">";
  for (const auto& c : e.children()) serialise(*c, out);
  out += "</" + e.GetTagName() + ">";
}

// "a: b; c: d" into the element's inline properties.
void set_style_attribute(Element& e, const String& text) {
  // Each pass takes the text up to the next semicolon, or to the end if none is left. A piece
  // without a colon is skipped, so empty pieces from a trailing ";" do no harm. The split is at
  // the first colon, so later colons stay in the value.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == String::npos) end = text.size();
    const String decl = text.substr(start, end - start);
    if (const size_t colon = decl.find(':'); colon != String::npos) {
      String name = decl.substr(0, colon);
      // A name of nothing but blanks ends up empty: the first erase takes npos as its count and
      // clears it, then npos + 1 wraps to 0.
      name.erase(0, name.find_first_not_of(" \t\r\n"));
      name.erase(name.find_last_not_of(" \t\r\n") + 1);
      e.SetProperty(name, decl.substr(colon + 1));
    }
    start = end + 1;
  }
}

}  // namespace

Event::Event(Element* target, String type, Dictionary parameters, bool interruptible)
    : target_(target != nullptr ? target->GetObserverPtr() : ObserverPtr<Element>()),
      type_(std::move(type)),
      parameters_(std::move(parameters)),
      interruptible_(interruptible) {}

// The shared cell self_ holds the element's own address. The destructor nulls it, which is how
// holders of the cell learn that the element is gone.
Element::Element(const String& tag)
    : tag_(tag), style_(std::make_unique<ComputedStyle>()), self_(std::make_shared<Element*>(this)) {}

Element::~Element() {
  *self_ = nullptr;
  for (const Listener& l : listeners_) l.listener->OnDetach(this);
  if (context_ != nullptr) context_->element_gone(this);
  // Children go before this element's memory does; they tell the context too.
  children_.clear();
}

void Element::dirty_style() {
  if (context_ != nullptr) context_->request_style();
}

void Element::set_text(String text) {
  text_ = std::move(text);
  if (context_ != nullptr) context_->request_layout();
}

// Keeps a whole subtree on one context. The old context is told before the pointer changes, and
// each child does the same in turn. The early return relies on the children already matching their
// parent.
void Element::set_context(Context* context) {
  if (context_ == context) return;
  if (context_ != nullptr) context_->element_gone(this);
  context_ = context;
  for (const auto& c : children_) c->set_context(context);
}

void Element::SetId(const String& id) {
  id_ = id;
  attributes_["id"] = id;
  dirty_style();
}

ElementDocument* Element::GetOwnerDocument() const {
  // The walk starts at the element itself, so a document is its own owner. A detached subtree with
  // no document above it gives null.
  for (const Element* e = this; e != nullptr; e = e->parent_)
    if (auto* doc = dynamic_cast<const ElementDocument*>(e)) return const_cast<ElementDocument*>(doc);
  return nullptr;
}

int Element::GetNumChildren(bool) const { return int(children_.size()); }

Element* Element::GetChild(int index) const {
  return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)].get() : nullptr;
}

// Takes ownership and returns a plain pointer. The pointer outlasts growth of children_, since the
// vector moves the owning pointers and not the elements.
Element* Element::AppendChild(UniquePtr<Element> element) {
  if (!element) return nullptr;
  element->parent_ = this;
  element->set_context(context_);
  children_.push_back(std::move(element));
  dirty_style();
  return children_.back().get();
}

// Looks at direct children only and returns null for anything else. Ownership passes to the
// caller, so dropping the result destroys the subtree.
UniquePtr<Element> Element::RemoveChild(Element* element) {
  auto it =
      std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == element; });
  if (it == children_.end()) return nullptr;
  UniquePtr<Element> out = std::move(*it);
  children_.erase(it);
  // Clearing the context makes the old one let go of the whole subtree while the parent link is
  // still in place.
  out->set_context(nullptr);
  out->parent_ = nullptr;
  dirty_style();
  return out;
}

// Tests the element itself, then its descendants in document order, so with duplicate ids the
// first one wins. An empty id never matches, or every element without an id would.
Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  if (id_ == id) return this;
  for (const auto& c : children_)
    if (Element* found = c->GetElementById(id)) return found;
  return nullptr;
}

// Searches descendants only, not this element, and appends in document order without clearing out
// first.
void Element::GetElementsByClassName(Vector<Element*>& out, const String& class_name) {
  for (const auto& c : children_) {
    if (c->IsClassSet(class_name)) out.push_back(c.get());
    c->GetElementsByClassName(out, class_name);
  }
}

void Element::SetInnerRML(const String& rml) {
  // Removed first, so that hover, focus and touch targets inside are let go
  // before their memory is.
  while (!children_.empty()) RemoveChild(children_.back().get());
  String source = "the inner markup of <" + tag_ + (id_.empty() ? String() : " id=\"" + id_ + "\"") + ">";
  parse_markup(rml, *this, source, nullptr);
  dirty_style();
}

String Element::GetInnerRML() const {
  String out;
  for (const auto& c : children_) serialise(*c, out);
  return out;
}

// Asking for the state that already holds does nothing, which also avoids a needless style
// request. Otherwise the class attribute is rebuilt from the list; removing the last class leaves
// it present but empty.
void Element::SetClass(const String& name, bool activate) {
  const bool set = IsClassSet(name);
  if (set == activate || name.empty()) return;
  if (activate)
    classes_.push_back(name);
  else
    std::erase(classes_, name);
  String joined;
  for (const String& c : classes_) joined += (joined.empty() ? "" : " ") + c;
  attributes_["class"] = joined;
  dirty_style();
}

bool Element::IsClassSet(const String& name) const {
  return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

// Replaces the whole list, splitting on blanks and dropping repeats: " a  b a " gives the
// attribute "a b".
void Element::SetClassNames(const String& names) {
  classes_.clear();
  size_t i = 0;
  while (i < names.size()) {
    const size_t start = names.find_first_not_of(" \t\r\n", i);
    if (start == String::npos) break;
    size_t end = names.find_first_of(" \t\r\n", start);
    if (end == String::npos) end = names.size();
    const String name = names.substr(start, end - start);
    if (!IsClassSet(name)) classes_.push_back(name);
    i = end;
  }
  String joined;
  for (const String& c : classes_) joined += (joined.empty() ? "" : " ") + c;
  attributes_["class"] = joined;
  dirty_style();
}

String Element::GetClassNames() const {
  auto it = attributes_.find("class");
  return it == attributes_.end() ? String() : it->second;
}

void Element::SetAttribute(const String& name, const String& value) {
  // These two setters write the attribute map themselves as well as id_ or the class list, so
  // nothing more is stored here.
  if (name == "id") return SetId(value);
  if (name == "class") return SetClassNames(value);
  attributes_[name] = value;
  if (name == "style") set_style_attribute(*this, value);
  // A new source makes the texture held for the old one invalid, so both the handle and the record
  // of having tried are reset.
  if (name == "src") {
    texture_tried = false;
    texture_ = 0;
  }
  dirty_style();
}

bool Element::HasAttribute(const String& name) const { return attributes_.contains(name); }

String Element::GetAttribute(const String& name, const String& fallback) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? fallback : it->second;
}

void Element::RemoveAttribute(const String& name) {
  if (name == "class") classes_.clear();
  if (name == "id") id_.clear();
  attributes_.erase(name);
  dirty_style();
}

// The parse serves only to reject bad input; its result is thrown away and the raw value is stored
// under the lower-case name. The style attribute is not touched.
bool Element::SetProperty(const String& name, const String& value) {
  Vector<Declaration> check;
  if (!parse_property(name, value, check)) return false;
  String key = name;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  inline_properties_[key] = value;
  dirty_style();
  return true;
}

void Element::RemoveProperty(const String& name) {
  String key = name;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (inline_properties_.erase(key) > 0) dirty_style();
}

String Element::GetInlineProperty(const String& name) const {
  auto it = inline_properties_.find(name);
  return it == inline_properties_.end() ? String() : it->second;
}

// Fails on a hidden document, display none or a computed style that is not visible. Text nodes and
// the root skip the style test. Without include_ancestors only this element is examined.
bool Element::IsVisible(bool include_ancestors) const {
  for (const Element* e = this; e != nullptr; e = include_ancestors ? e->parent_ : nullptr) {
    if (auto* doc = dynamic_cast<const ElementDocument*>(e); doc != nullptr && !doc->IsShown()) return false;
    if (e->tag_ != "#text" && e->tag_ != "#root" && e->style_ != nullptr &&
        (e->style_->keyword(Prop::Display) == kNone || !e->computed_.visible()))
      return false;
    if (!include_ancestors) break;
  }
  return true;
}

bool Element::IsPseudoClassSet(const String& pseudo) const {
  return std::find(pseudo_.begin(), pseudo_.end(), pseudo) != pseudo_.end();
}

void Element::set_pseudo(const char* name, bool on) {
  const bool set = IsPseudoClassSet(name);
  if (set == on) return;
  if (on)
    pseudo_.emplace_back(name);
  else
    std::erase(pseudo_, String(name));
  dirty_style();
}

// The layout stores the corner of the border box; other areas are reached from it. Sides are
// indexed top, right, bottom, left. With absolute (100, 50), a left margin of 20 and a top margin
// of 10, the margin corner is (80, 40).
Vector2f Element::GetAbsoluteOffset(BoxArea area) const {
  Vector2f at = layout_.absolute;
  if (area == BoxArea::Margin) return at - Vector2f{layout_.margin[3], layout_.margin[0]};
  if (area == BoxArea::Border) return at;
  at = at + Vector2f{layout_.border[3], layout_.border[0]};
  if (area == BoxArea::Padding) return at;
  return at + Vector2f{layout_.padding[3], layout_.padding[0]};
}

// Grows outward from the content size. Content 200 by 100 with padding 5 and border 2 on every
// side gives 210 by 110 for padding and 214 by 114 for border.
Vector2f Element::GetBoxSize(BoxArea area) const {
  Vector2f size = layout_.content;
  if (area == BoxArea::Content) return size;
  size = size + Vector2f{layout_.padding[1] + layout_.padding[3], layout_.padding[0] + layout_.padding[2]};
  if (area == BoxArea::Padding) return size;
  size = size + Vector2f{layout_.border[1] + layout_.border[3], layout_.border[0] + layout_.border[2]};
  if (area == BoxArea::Border) return size;
  return size + Vector2f{layout_.margin[1] + layout_.margin[3], layout_.margin[0] + layout_.margin[2]};
}

float Element::GetScrollHeight() const {
  return std::max(GetClientHeight(), layout_.content_height + layout_.padding[0] + layout_.padding[2]);
}

void Element::SetScrollTop(float top) {
  // With a scroll height of 500 and a client height of 200 the limit is 300, so a request for 350
  // stops there.
  const float max_top = std::max(0.0f, GetScrollHeight() - GetClientHeight());
  const float clamped = std::clamp(top, 0.0f, max_top);
  if (clamped == scroll_.y) return;
  scroll_.y = clamped;
  if (context_ != nullptr) context_->request_layout();
}

// Scrolls only the nearest ancestor whose vertical overflow is auto or scroll, then stops.
void Element::ScrollIntoView(bool align_with_top) {
  for (Element* a = parent_; a != nullptr; a = a->parent_) {
    if (a->style_ == nullptr || a->tag_ == "#root") continue;
    if (a->style_->keyword(Prop::OverflowY) != kAuto && a->style_->keyword(Prop::OverflowY) != kScroll)
      continue;
    // Both edges are relative to the ancestor's visible area, so they are added to its current
    // scroll. In a view 200 high, an element at 180 with height 50 has its bottom at 230 and
    // scrolls 30 further; one at -30 scrolls back by 30.
    const float top = GetAbsoluteOffset(BoxArea::Border).y - a->GetAbsoluteOffset(BoxArea::Padding).y;
    const float bottom = top + GetOffsetHeight();
    const float view = a->GetClientHeight();
    if (align_with_top || top < 0.0f)
      a->SetScrollTop(a->scroll_.y + top);
    else if (bottom > view)
      a->SetScrollTop(a->scroll_.y + bottom - view);
    return;
  }
}

// Repeats are not filtered: a listener added twice is called twice and needs two removals, each
// dropping one entry with the same type, listener and phase.
void Element::AddEventListener(const String& type, EventListener* listener, bool in_capture_phase) {
  if (listener == nullptr) return;
  listeners_.push_back({type, listener, in_capture_phase});
  listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& type, EventListener* listener, bool in_capture_phase) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.type == type && l.listener == listener && l.capture == in_capture_phase;
  });
  if (it == listeners_.end()) return;
  listeners_.erase(it);
  listener->OnDetach(this);
}

// The path is fixed at the start, target first and topmost ancestor last. Capture runs from the
// top down, then the target, then bubbling back up if asked for. Returns false if a listener
// stopped propagation.
bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible,
                            bool bubbles) {
  // The path is held by weak references: a listener may rebuild the tree.
  Vector<ObserverPtr<Element>> path;
  for (Element* e = this; e != nullptr; e = e->parent_) path.push_back(e->GetObserverPtr());
  Event event(this, type, parameters, interruptible);
  auto run = [&](const ObserverPtr<Element>& alive, bool capture_phase, bool target) {
    Element* e = alive.get();
    if (e == nullptr) return;
    // A copy, because a listener may add or remove entries on this element during the loop. Those
    // added now wait for a later run.
    const Vector<Listener> listeners = e->listeners_;
    event.current_ = e;
    event.immediate_ = true;
    for (const Listener& l : listeners) {
      // On the target itself the capture flag is ignored, so both kinds run in the order they were
      // added.
      if (l.type != type || (!target && l.capture != capture_phase)) continue;
      if (!event.immediate_) break;
      l.listener->ProcessEvent(event);
      // A listener may have destroyed the element it was called on.
      if (alive.get() == nullptr) return;
    }
  };
  event.phase_ = Event::Phase::Capture;
  // The decrement follows the test, so a path of three visits 2 then 1 and leaves index 0 for the
  // target phase.
  for (size_t i = path.size(); i-- > 1 && event.propagating_;) run(path[i], true, false);
  if (event.propagating_) {
    event.phase_ = Event::Phase::Target;
    run(path[0], false, true);
  }
  if (bubbles) {
    event.phase_ = Event::Phase::Bubble;
    for (size_t i = 1; i < path.size() && event.propagating_; ++i) run(path[i], false, false);
  }
  return event.propagating_;
}

bool Element::Focus() {
  if (context_ == nullptr) return false;
  context_->set_focus(this);
  return true;
}

// Acts only when this very element has focus; a focused descendant keeps it.
void Element::Blur() {
  if (context_ != nullptr && context_->GetFocusElement() == this) context_->set_focus(nullptr);
}

void Element::Click() { DispatchEvent("click", {}, true, true); }

ElementDocument::ElementDocument() : Element("body") {}
ElementDocument::~ElementDocument() = default;

void ElementDocument::Show(ModalFlag, FocusFlag focus) {
  shown_ = true;
  if (context_ != nullptr) {
    context_->request_style();
    if (focus != FocusFlag::None && focus != FocusFlag::Keep) context_->set_focus(this);
  }
}

void ElementDocument::Hide() {
  shown_ = false;
  if (context_ == nullptr) return;
  context_->request_style();
  // Focus may sit on any descendant, so the walk goes up from the focused element and clears focus
  // only if it meets this document.
  for (Element* f = context_->GetFocusElement(); f != nullptr; f = f->GetParentNode())
    if (f == this) {
      context_->set_focus(nullptr);
      break;
    }
}

void ElementDocument::Close() {
  if (context_ != nullptr) context_->UnloadDocument(this);
}

}  // namespace Rml

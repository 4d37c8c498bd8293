// Events: the pointer's clicks, the phases of a dispatch, keys, and pages
// rebuilt from inside their own listeners.
#include <gtest/gtest.h>

#include <functional>

#include "tests/frontend/document/document_fixture.h"

namespace {

// Two rows with known ids; under the sheet below each is 50 px high, so the two centres lie well
// apart and a pointer can be over only one of them.
const char* const kRows = "<div class=\"row\" id=\"a\">A</div><div class=\"row\" id=\"b\">B</div>";
const char* const kRowSheet = ".row { display: block; height: 50px; } .row:hover { color: #ff0000; }";

TEST_F(DocumentTest, AClickIsAPressAndAReleaseOnTheSameElement) {
  Rml::ElementDocument* doc = page(kRows, kRowSheet);
  EventLog events;
  doc->AddEventListener("click", &events);
  const Rml::Vector2f a = centre("a"), b = centre("b");
  // The button calls carry no position: a press or release goes to the element under the last
  // move, so the move must come first.
  context->ProcessMouseMove(int(a.x), int(a.y), 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  // Pressed on a and released on b, which must give no click on either.
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(int(b.x), int(b.y), 0);
  context->ProcessMouseButtonUp(0, 0);
  // The right button clicks nothing.
  context->ProcessMouseButtonDown(1, 0);
  // The pointer has rested on b since the last move, so this press and release share an element;
  // only the button index keeps them from being a click.
  context->ProcessMouseButtonUp(1, 0);
  EXPECT_EQ(events.seen, std::vector<std::string>{"click a"});
  // The listener is a local and the document lives until TearDown, so it is taken off before it
  // goes out of scope. The other tests end the same way.
  doc->RemoveEventListener("click", &events);
}

TEST_F(DocumentTest, HoverFollowsThePointerAndRestylesAndLeavingClearsIt) {
  page(kRows, kRowSheet);
  const Rml::Vector2f a = centre("a");
  context->ProcessMouseMove(int(a.x), int(a.y), 0);
  // The move sets the pseudo-class, but the computed colour is read only after an update has
  // applied the :hover rule.
  context->Update();
  EXPECT_TRUE(byId("a")->IsPseudoClassSet("hover"));
  EXPECT_EQ(byId("a")->GetComputedValues().color(), (Rml::Colourb{255, 0, 0, 255}));
  context->ProcessMouseLeave();
  context->Update();
  EXPECT_FALSE(byId("a")->IsPseudoClassSet("hover"));
  EXPECT_EQ(context->GetHoverElement(), nullptr);
}

// Runs a function from an event.
struct Call : Rml::EventListener {
  std::function<void(Rml::Event&)> fn;
  void ProcessEvent(Rml::Event& e) override { fn(e); }
};

TEST_F(DocumentTest, PhasesRunCaptureTargetBubbleAndStopPropagationStops) {
  Rml::ElementDocument* doc = page("<div id=\"outer\"><div id=\"inner\"></div></div>");
  std::vector<std::string> order;
  // Makes a listener that logs its name and the phase as a number: 1 is capture, 2 target, 4
  // bubble. The caller owns the returned object.
  auto note = [&](const char* who) {
    auto* c = new Call;
    c->fn = [&order, who](Rml::Event& e) {
      order.push_back(std::string(who) + ":" + std::to_string(int(e.GetPhase())));
    };
    return c;
  };
  // These pointers own the listeners, and the elements are only given the raw addresses, so each
  // one is removed at the end of the test before its owner frees it.
  std::unique_ptr<Call> doc_capture(note("doc")), outer_bubble(note("outer")), inner(note("inner"));
  doc->AddEventListener("ping", doc_capture.get(), true);
  byId("outer")->AddEventListener("ping", outer_bubble.get());
  byId("inner")->AddEventListener("ping", inner.get());
  // The result tells whether the event ran its course: true here, false once a listener has
  // stopped it.
  EXPECT_TRUE(byId("inner")->DispatchEvent("ping", {}));
  EXPECT_EQ(order, (std::vector<std::string>{"doc:1", "inner:2", "outer:4"}));

  order.clear();
  Call stop;
  stop.fn = [](Rml::Event& e) { e.StopPropagation(); };
  // Added to the same element as the inner note, which is still logged; what goes missing is the
  // bubble to outer.
  byId("inner")->AddEventListener("ping", &stop);
  EXPECT_FALSE(byId("inner")->DispatchEvent("ping", {}));
  EXPECT_EQ(order, (std::vector<std::string>{"doc:1", "inner:2"}));
  // Not interruptible: it goes on regardless.
  order.clear();
  // The third argument makes the event uninterruptible and the fourth lets it bubble, so the stop
  // listener still runs but has no effect and all three notes return.
  EXPECT_TRUE(byId("inner")->DispatchEvent("ping", {}, false, true));
  EXPECT_EQ(order.size(), 3u);
  byId("inner")->RemoveEventListener("ping", &stop);
  byId("inner")->RemoveEventListener("ping", inner.get());
  byId("outer")->RemoveEventListener("ping", outer_bubble.get());
  // Removed with the same capture flag it was added with, since capture and bubble registrations
  // are separate.
  doc->RemoveEventListener("ping", doc_capture.get(), true);
}

// The menus rebuild a page from its own click: the element under the
// pointer, the pressed one and the target of the dispatch all go.
TEST_F(DocumentTest, APageRebuiltFromItsOwnClickLeavesNothingDangling) {
  Rml::ElementDocument* doc = page("<div id=\"menu\">" + std::string(kRows) + "</div>", kRowSheet);
  Call rebuild;
  int rebuilds = 0;
  rebuild.fn = [&](Rml::Event&) {
    ++rebuilds;
    // Destroys both rows and builds new ones with the same ids. The listeners sit on the document
    // and the menu element itself stays, so both outlive the rebuild.
    byId("menu")->SetInnerRML(kRows);
  };
  doc->AddEventListener("mousedown", &rebuild);
  doc->AddEventListener("click", &rebuild);
  // An observer does not keep its element alive and turns false when the element is destroyed, so
  // it can be tested after the rebuild where a plain pointer could not.
  Rml::ObserverPtr<Rml::Element> old_a = byId("a")->GetObserverPtr();
  const Rml::Vector2f a = centre("a");
  context->ProcessMouseMove(int(a.x), int(a.y), 0);
  context->ProcessMouseButtonDown(0, 0);
  EXPECT_FALSE(old_a);
  // The rebuild ran inside the press, so the hover must already be empty here and not point at the
  // destroyed row.
  EXPECT_EQ(context->GetHoverElement(), nullptr);
  context->ProcessMouseButtonUp(0, 0);
  // Lays out the new rows; the next move can then find the new a under the pointer, one pixel
  // below the old centre and still inside its 50 px.
  context->Update();
  context->ProcessMouseMove(int(a.x), int(a.y) + 1, 0);
  EXPECT_EQ(context->GetHoverElement(), byId("a"));
  EXPECT_EQ(rebuilds, 1);  // the press's element went, so its release is no click
  doc->RemoveEventListener("mousedown", &rebuild);
  doc->RemoveEventListener("click", &rebuild);
}

TEST_F(DocumentTest, KeysGoToTheFocusOrTheRootAndBubbleToTheRoot) {
  Rml::ElementDocument* doc = page(kRows, kRowSheet);
  Rml::Element* root = context->GetRootElement();
  int keys = 0, key = 0;
  bool shift = false;
  Call on_key;
  on_key.fn = [&](Rml::Event& e) {
    ++keys;
    // The fallbacks, 0 and false, differ from the values expected below, so a missing parameter
    // fails the test.
    key = e.GetParameter<int>("key_identifier", 0);
    shift = e.GetParameter<bool>("shift_key", false);
  };
  // The root hears a key sent straight to it as well as one that bubbles up, so a single listener
  // counts both cases.
  root->AddEventListener("keydown", &on_key);
  context->ProcessKeyDown(Rml::Input::KI_DOWN, Rml::Input::KM_SHIFT);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(key, int(Rml::Input::KI_DOWN));
  EXPECT_TRUE(shift);
  // Puts the focus on the document itself, so the next key starts there and reaches the counter
  // only by bubbling.
  doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::Document);
  EXPECT_EQ(context->GetFocusElement(), doc);
  context->ProcessKeyDown(Rml::Input::KI_RETURN, 0);
  EXPECT_EQ(keys, 2);
  // Hiding the focused document must also give up its focus.
  doc->Hide();
  EXPECT_EQ(context->GetFocusElement(), nullptr);
  root->RemoveEventListener("keydown", &on_key);
}

TEST_F(DocumentTest, TheFirstFingerStandsInForTheMouse) {
  Rml::ElementDocument* doc = page(kRows, kRowSheet);
  EventLog events;
  doc->AddEventListener("click", &events);
  const Rml::Vector2f a = centre("a"), b = centre("b");
  context->ProcessTouchStart({{7, a}}, 0);
  context->ProcessTouchStart({{8, b}}, 0);  // a second finger clicks nothing
  context->ProcessTouchEnd({{8, b}}, 0);
  context->ProcessTouchEnd({{7, a}}, 0);
  // A finger that drags is a scroll, not a tap.
  context->ProcessTouchStart({{9, a}}, 0);
  context->ProcessTouchMove({{9, {a.x, a.y + 30}}}, 0);
  context->ProcessTouchEnd({{9, {a.x, a.y + 30}}}, 0);
  // One click from three fingers: 7 taps, 8 is not the first one down, and 9 moves 30 px before it
  // lifts.
  EXPECT_EQ(events.seen, std::vector<std::string>{"click a"});
  doc->RemoveEventListener("click", &events);
}

}  // namespace

// The routing of SDL events to the context: the letterbox mapping, the
// pressed-button capture, the wheel's sign, the touch slots and ImGui's
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/rmlui/backend.h"

namespace {

// A 1000 x 500 point window of 2000 x 1000 pixels around a 4:3 context:
// fitted 1333 x 1000 in the middle, bars of 333 pixels either side.
vantor::WindowSize g_size{1000, 500, 2000, 1000, 2000, 1000, 2.0f};
// The functions from services() read this and the other globals when they are called, so a test
// can change an answer after its input object has been built.
bool g_imgui_wants = false;
std::vector<bool> g_captures;
// The pointer in window points, the unit of the mouse events: 500,250 is the centre of the window.
// SetUp leaves it alone, so a test that turns the wheel sets it first.
float g_mouse_x = 0, g_mouse_y = 0;

// Stands in for the context: each call becomes one line of text, in order, so a test can compare
// the whole sequence and also notice a call too many. Modifier keys are dropped.
struct Sink final : InputSink {
  std::vector<std::string> calls;
  Rml::Vector2i dims{800, 600};
  Rml::Vector2i dimensions() override { return dims; }
  // Only recorded; `dims` stays as it is, so a resize does not change the mapping within a test.
  void resize(int32_t w, int32_t h) override {
    calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  void mouse_move(int x, int y, int) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void mouse_down(int b, int) override { calls.push_back("down " + std::to_string(b)); }
  void mouse_up(int b, int) override { calls.push_back("up " + std::to_string(b)); }
  // The delta is cut to whole numbers, so a fraction of a step would show as 0.
  void mouse_wheel(Rml::Vector2f d, int) override {
    calls.push_back("wheel " + std::to_string(int(d.x)) + "," + std::to_string(int(d.y)));
  }
  void mouse_leave() override { calls.push_back("leave"); }
  void touch_start(const Rml::Touch& t, int) override { calls.push_back(touch("tstart", t)); }
  void touch_move(const Rml::Touch& t, int) override { calls.push_back(touch("tmove", t)); }
  void touch_end(const Rml::Touch& t, int) override { calls.push_back(touch("tend", t)); }
  void touch_cancel(const Rml::Touch& t) override { calls.push_back(touch("tcancel", t)); }
  // The point is ignored: `target` answers for the whole context, and a null one means there is no
  // element under the finger.
  Rml::Element* element_at(Rml::Vector2f) override { return target; }
  Rml::Element* root() override { return target; }
  void other(const SDL_Event& e) override { calls.push_back("other " + std::to_string(e.type)); }
  // Gives "tstart 17 400,300" for finger 17 at the centre. The casts cut towards zero, so 460.9
  // would show as 460.
  static std::string touch(const char* what, const Rml::Touch& t) {
    return std::string(what) + " " + std::to_string(t.identifier) + " " + std::to_string(int(t.position.x)) +
           "," + std::to_string(int(t.position.y));
  }
  Rml::Element* target = nullptr;
};

// InputTest builds its input object as a member, before SetUp runs. The functions therefore look
// the globals up at each call instead of holding values from that moment.
InputServices services() {
  InputServices s;
  s.window_size = [] { return g_size; };
  s.imgui_wants = [](const SDL_Event*) { return g_imgui_wants; };
  s.capture_mouse = [](bool on) { g_captures.push_back(on); };
  s.mouse_position = [](float* x, float* y) { *x = g_mouse_x, *y = g_mouse_y; };
  s.modifiers = [] { return 0; };
  return s;
}

// The coordinates are window points. SDL_Event is a union, so they have to go into the member that
// belongs to the type; `button` counts for presses and releases only.
SDL_Event mouse(SDL_EventType type, float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_EVENT_MOUSE_MOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
  }
  return e;
}

// SDL gives finger positions as fractions of the window: 0.5 is the middle, and 0.05 of 2000
// pixels is 100, inside the 333-pixel left bar.
SDL_Event finger(SDL_EventType type, uint64_t id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerID = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// Each test gets a new sink and input object, but the globals outlive the test and have to be set
// back in SetUp.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_size = {1000, 500, 2000, 1000, 2000, 1000, 2.0f};
    g_imgui_wants = false;
    g_captures.clear();
  }
  // Declared before `input`, which is built on it and goes on reading it: members are built in
  // this order and destroyed in the reverse one.
  Sink sink;
  RmlUiInput input{sink, services()};
};

TEST_F(InputTest, TheLetterboxMapsPointsAndTheBarsAreOutside) {
  // This call takes pixels, not points, so 1000,500 is the middle of the 2000 x 1000 window and
  // lands on the middle of the 800 x 600 context.
  const MappedPoint centre = input.map_window_point(1000, 500);
  EXPECT_TRUE(centre.valid && centre.inside);
  EXPECT_NEAR(centre.position.x, 400.0f, 0.5f);
  EXPECT_NEAR(centre.position.y, 300.0f, 0.5f);
  // Pixel 100 lies left of the fitted area, which starts at 333. The mapping itself still works,
  // so the point is valid but not inside.
  const MappedPoint bar = input.map_window_point(100, 500);
  EXPECT_TRUE(bar.valid);
  EXPECT_FALSE(bar.inside);
  // A context without width has nothing to map onto; that is the invalid case, unlike a point in a
  // bar.
  sink.dims = {0, 600};
  EXPECT_FALSE(input.map_window_point(1000, 500).valid);
}

TEST_F(InputTest, AClickInTheBarsIsALeaveAndAReleaseThereAfterAPressInsideStillLetsGo) {
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 250));  // in the left bar (points)
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 50, 250));    // never pressed inside: ignored
  EXPECT_EQ(sink.calls, std::vector<std::string>{"leave"});
  sink.calls.clear();
  // 500 points are 1000 pixels; less the bar of 333 that is 667 of 1333, half of the 800 units
  // across: 400.
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 500, 250));
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 500, 250, SDL_BUTTON_RIGHT));
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 50, 250));
  // One bit per SDL button number. The left button's release in the bar cleared its bit and left
  // the right one's.
  EXPECT_EQ(input.pressed_buttons(), 1u << SDL_BUTTON_RIGHT);
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_UP, 50, 250, SDL_BUTTON_RIGHT));
  // SDL's left and right buttons, 1 and 3, reach the context as 0 and 1. The pointer goes ahead of
  // each button call: a move when inside, a leave when in a bar.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"move 400,300", "down 0", "move 400,300", "down 1", "leave",
                                                  "up 0", "leave", "up 1"}));
  EXPECT_EQ(input.pressed_buttons(), 0u);
  // Captured at each press inside, released with the last button.
  EXPECT_EQ(g_captures, (std::vector<bool>{true, true, false}));
}

TEST_F(InputTest, ALogicalWidthOfZeroMakesEveryMotionALeave) {
  // Points cannot be scaled to pixels without a logical width, so even 500,250, otherwise the
  // centre, counts as outside.
  g_size.width = 0;
  input.handle(mouse(SDL_EVENT_MOUSE_MOTION, 500, 250));
  input.handle(mouse(SDL_EVENT_MOUSE_MOTION, 0, 0));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"leave", "leave"}));
}

TEST_F(InputTest, AWheelTurnUpIsANegativeVerticalDeltaAtThePointer) {
  SDL_Event wheel{};
  wheel.type = SDL_EVENT_MOUSE_WHEEL;
  // SDL counts a turn away from the user as positive, while the context scrolls down on positive
  // values, hence the changed sign. The place comes from mouse_position.
  wheel.wheel.y = 1.0f;
  g_mouse_x = 500, g_mouse_y = 250;
  input.handle(wheel);
  // 10 points are 20 pixels, in the left bar: the turn is dropped and only a leave is sent.
  g_mouse_x = 10;  // over a bar
  input.handle(wheel);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"wheel 0,-1", "leave"}));
}

TEST_F(InputTest, AnEventImGuiWantsIsNotPassedOn) {
  g_imgui_wants = true;
  input.handle(mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 500, 250));
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  input.handle(key);
  EXPECT_TRUE(sink.calls.empty());
  g_imgui_wants = false;
  // The same key now passes. It has no call of its own in the sink and arrives through other().
  input.handle(key);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"other " + std::to_string(SDL_EVENT_KEY_DOWN)});
}

TEST_F(InputTest, WindowSizeChangesResizeTheContextToThePixels) {
  SDL_Event e{};
  e.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
  // The event is sent without a size; the new one is read from window_size. A width of 0 is raised
  // to 1, and the height stays 1000.
  g_size.native_fb_width = 0;
  input.handle(e);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"resize 1x1000"});
}

TEST_F(InputTest, FingersTakeSlotsInsideAndTheSeventeenthWaits) {
  input.handle(finger(SDL_EVENT_FINGER_DOWN, 99, 0.05f, 0.5f));  // in a bar: no slot
  // A finger that went down in a bar stays ignored until it is lifted, even when it moves to the
  // centre.
  input.handle(finger(SDL_EVENT_FINGER_MOTION, 99, 0.5f, 0.5f));
  input.handle(finger(SDL_EVENT_FINGER_UP, 99, 0.5f, 0.5f));
  EXPECT_TRUE(sink.calls.empty());
  // There are 16 slots, so finger 17 leaves no call behind.
  for (uint64_t id = 1; id <= 17; ++id) input.handle(finger(SDL_EVENT_FINGER_DOWN, id, 0.5f, 0.5f));
  EXPECT_EQ(sink.calls.size(), 16u);
  for (const TouchSlot& s : input.slots()) EXPECT_EQ(s.active, 1);
  input.handle(finger(SDL_EVENT_FINGER_UP, 17, 0.5f, 0.5f));  // never got a slot
  EXPECT_EQ(sink.calls.size(), 16u);
  // A cancel frees the slot as well, and finger 17 can take it when it goes down again.
  input.handle(finger(SDL_EVENT_FINGER_CANCELED, 3, 0.5f, 0.5f));
  EXPECT_EQ(sink.calls.back(), "tcancel 3 400,300");
  input.handle(finger(SDL_EVENT_FINGER_DOWN, 17, 0.5f, 0.5f));
  EXPECT_EQ(sink.calls.back(), "tstart 17 400,300");
}

// Records the custom touch events on their target.
struct TouchLog : Rml::EventListener {
  std::vector<std::string> seen;
  void ProcessEvent(Rml::Event& e) override {
    // A line reads "touchstart 400,300 d0,0 in". A missing number would show as -1 and a missing
    // `inside` as "out".
    seen.push_back(e.GetType() + " " + std::to_string(int(e.GetParameter<float>("x", -1))) + "," +
                   std::to_string(int(e.GetParameter<float>("y", -1))) + " d" +
                   std::to_string(int(e.GetParameter<float>("dx", -1))) + "," +
                   std::to_string(int(e.GetParameter<float>("dy", -1))) +
                   (e.GetParameter<bool>("inside", false) ? " in" : " out"));
  }
};

TEST_F(InputTest, AFingerOutsideMovesItsEventsButNotTheContextsTouch) {
  Rml::Element target("div");
  TouchLog touches;
  target.AddEventListener("touchstart", &touches);
  target.AddEventListener("touchmove", &touches);
  target.AddEventListener("touchend", &touches);
  sink.target = &target;
  input.handle(finger(SDL_EVENT_FINGER_DOWN, 5, 0.5f, 0.5f));
  input.handle(finger(SDL_EVENT_FINGER_MOTION, 5, 0.05f, 0.5f));  // into a bar
  sink.dims = {0, 0};                                             // the mapping fails from here
  input.handle(finger(SDL_EVENT_FINGER_UP, 5, 0.6f, 0.5f));
  ASSERT_EQ(touches.seen.size(), 3u);
  EXPECT_EQ(touches.seen[0], "touchstart 400,300 d0,0 in");
  // "touchmove " is 10 characters long, so the position starts at index 10 and runs to the next
  // space. The check of the last event takes it from there instead of fixing a number.
  EXPECT_EQ(touches.seen[1].substr(0, 10), "touchmove ");
  EXPECT_NE(touches.seen[1].find(" out"), std::string::npos);
  // The end at the last position with no delta; the context's touch ends
  // where it last was inside.
  EXPECT_EQ(touches.seen[2],
            "touchend " + touches.seen[1].substr(10, touches.seen[1].find(' ', 10) - 10) + " d0,0 out");
  EXPECT_EQ(sink.calls.back(), "tend 5 400,300");
  // `touches` is destroyed before `target`, so the element must drop its pointers to the listener
  // first.
  target.RemoveEventListener("touchstart", &touches);
  target.RemoveEventListener("touchmove", &touches);
  target.RemoveEventListener("touchend", &touches);
}

TEST_F(InputTest, ATouchTargetThatGoesIsLetGo) {
  auto target = std::make_unique<Rml::Element>("div");
  sink.target = target.get();
  input.handle(finger(SDL_EVENT_FINGER_DOWN, 1, 0.5f, 0.5f));
  // The element dies while the finger is still down. The motion and the release that follow must
  // not reach it, yet the context still gets its touch end.
  target.reset();
  sink.target = nullptr;
  input.handle(finger(SDL_EVENT_FINGER_MOTION, 1, 0.55f, 0.5f));
  input.handle(finger(SDL_EVENT_FINGER_UP, 1, 0.55f, 0.5f));
  EXPECT_EQ(sink.calls.back().substr(0, 6), "tend 1");
}

}  // namespace

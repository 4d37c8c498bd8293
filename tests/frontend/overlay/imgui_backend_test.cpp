// The ImGui glue without a window: the upload pitch, the owned draw-data
// copy, which events ImGui wants, the file functions over SDL I/O, and
// imgui.ini read and replaced through them.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/overlay/imgui_backend.h"
#include "frontend/overlay/imgui_files.h"
#include "platform/files.h"
#include "tests/frontend/overlay/imgui_fixture.h"

namespace {

namespace fs = std::filesystem;
using frontend_test::ImGuiTest;
using vantor::imgui::imgui_file_functions;

// At four bytes a pixel, 64 pixels fill 256 bytes exactly, while 65 need 260 and so go up to 512.
// 1024 pixels make 4096, already a multiple, and get no padding.
TEST(TextureUpload, RowsArePaddedTo256Bytes) {
  const struct {
    uint32_t width;
    uint32_t pitch;
  } cases[] = {{1, 256}, {3, 256}, {64, 256}, {65, 512}, {100, 512}, {1024, 4096}};
  for (const auto& c : cases) EXPECT_EQ(vantor::imgui::texture_upload_pitch(c.width), c.pitch) << c.width;
}

class ImGuiBackendTest : public ImGuiTest {};

TEST_F(ImGuiBackendTest, DrawDataOutlivesTheNextFrame) {
  new_frame();
  foreground().AddRectFilled(ImVec2(10, 20), ImVec2(30, 40), IM_COL32(255, 0, 0, 255));
  // Held across the next frame on purpose. ImGui reuses its own draw lists from frame to frame, so
  // only a real copy keeps these vertices.
  const vantor::imgui::DrawData first = imgui_end_frame();
  ASSERT_NE(first.get(), nullptr);
  // Walks the lists again on each call instead of caching them, so calling it after the second
  // frame shows whether the first copy has changed.
  auto first_positions = [&] {
    std::vector<float> xs;
    for (const ImDrawList* list : first.get()->CmdLists)
      for (const ImDrawVert& v : list->VtxBuffer) xs.push_back(v.pos.x);
    return xs;
  };
  const std::vector<float> before = first_positions();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(first.get()->TotalVtxCount, int(before.size()));
  EXPECT_EQ(first.get()->Textures, nullptr) << "the atlas's requests are served by the main thread";

  new_frame();
  // Placed at other x positions than the first rectangle, so buffers shared between the two frames
  // would show up in the comparison.
  foreground().AddRectFilled(ImVec2(500, 500), ImVec2(600, 600), IM_COL32(0, 255, 0, 255));
  const vantor::imgui::DrawData second = imgui_end_frame();
  EXPECT_EQ(first_positions(), before) << "the copy must not follow ImGui's own lists";
  EXPECT_NE(second.get()->CmdLists[0], first.get()->CmdLists[0]);

  EXPECT_EQ(imgui_end_frame().get(), nullptr) << "no frame is open";
}

TEST_F(ImGuiBackendTest, KeysAreWantedOnlyWhileATextFieldHasFocus) {
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  SDL_Event motion{};
  motion.type = SDL_EVENT_MOUSE_MOTION;
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  // Kept outside the lambda because the field edits the same buffer in each frame.
  char text[32] = "";
  auto frame = [&](bool field, bool focus) {
    new_frame();
    if (field) {
      ImGui::Begin("Name");
      // Applies to the next widget submitted, so it must come before InputText.
      if (focus) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("name", text, sizeof text);
      ImGui::End();
    }
    imgui_end_frame();
  };
  // ImGui works out its capture flags at the start of a frame from the state left by the one
  // before, so a single frame would not show the field's effect.
  frame(true, false);
  frame(true, false);
  EXPECT_FALSE(imgui_wants_event(&key)) << "a field without the focus";
  // ImGui takes the focus request in one frame and reports the capture from
  // the next.
  frame(true, true);
  frame(true, false);
  frame(true, false);
  EXPECT_TRUE(imgui_wants_event(&key));
  // Asked while the field still holds the focus, so quit is turned down for its type and not for
  // want of focus.
  EXPECT_FALSE(imgui_wants_event(&quit));
  EXPECT_FALSE(imgui_wants_event(&motion)) << "the mouse is over no window";
}

// A plain TEST without the fixture, so no context is made. It relies on the fixture tests shutting
// theirs down in TearDown().
TEST(ImGuiEventsWithoutContext, AreNeverWanted) {
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  EXPECT_FALSE(imgui_wants_event(&key));
  EXPECT_FALSE(imgui_process_event(&key));
}

TEST(ImGuiFiles, ReadsAndWritesWholeElements) {
  const char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  char out[16] = {};
  struct Case {
    uint64_t size, count, whole;
  };
  // The stream ends early: only the elements that arrived whole count.
  const Case reads[] = {{4, 3, 2}, {5, 2, 2}, {1, 10, 10}, {3, 4, 3}, {0, 4, 0}, {4, 0, 0}, {11, 1, 0}};
  for (const Case& c : reads) {
    // A new stream for each case, so each read starts at the first digit.
    SDL_IOStream* stream = SDL_IOFromConstMem(bytes, sizeof bytes);
    EXPECT_EQ(imgui_file_functions.read(out, c.size, c.count, stream), c.whole) << c.size << " x " << c.count;
    imgui_file_functions.close(stream);
  }
  // Works after the whole loop because each case writes a prefix of the same ten digits, so later
  // short reads change nothing.
  EXPECT_EQ(std::memcmp(out, "0123456789", 10), 0);

  char room[6] = {};
  SDL_IOStream* small = SDL_IOFromMem(room, sizeof room);
  // Eight bytes are offered to a room of six: 6 / 4 gives one whole element.
  EXPECT_EQ(imgui_file_functions.write("abcdefgh", 4, 2, small), 1u) << "the second element does not fit";
  EXPECT_EQ(imgui_file_functions.size(small), 6);
  imgui_file_functions.close(small);

  // A null stream or name is answered with a failure value and does not crash; closing null counts
  // as success.
  EXPECT_EQ(imgui_file_functions.read(out, 1, 1, nullptr), 0u);
  EXPECT_EQ(imgui_file_functions.write(nullptr, 1, 1, nullptr), 0u);
  EXPECT_EQ(imgui_file_functions.size(nullptr), -1);
  EXPECT_TRUE(imgui_file_functions.close(nullptr));
  EXPECT_EQ(imgui_file_functions.open(nullptr, "rb"), nullptr);
  EXPECT_EQ(imgui_file_functions.open("imgui.ini", nullptr), nullptr);
}

class ImGuiIniTest : public ImGuiTest {};

TEST_F(ImGuiIniTest, WindowPlacesComeBackFromTheFile) {
  imgui_shutdown();  // the fixture's context was made before the file existed
  // The section name has to match the title given to Begin below, as ImGui finds a window's saved
  // place by its name.
  write_text(dir() / "imgui.ini", "[Window][Photo]\nPos=120,80\nSize=300,200\nCollapsed=0\n\n");
  imgui_initialize();
  new_frame();
  ImGui::Begin("Photo");
  // Read between Begin and End, where Photo is the current window. The test sets no position
  // itself, so these numbers can only come from the file.
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ImGui::End();
  imgui_end_frame();
  EXPECT_EQ(pos.x, 120.0f);
  EXPECT_EQ(pos.y, 80.0f);
  EXPECT_EQ(size.x, 300.0f);
}

TEST_F(ImGuiIniTest, AFailedSaveKeepsTheOldFile) {
  const fs::path file = dir() / "imgui.ini";
  write_text(file, "old\n");
  // ImGui writes sections for windows it has seen, so Panel is shown once to give the save
  // something to find.
  new_frame();
  ImGui::Begin("Panel");
  ImGui::End();
  imgui_end_frame();
  // Fails one rename only: the second save below succeeds without switching it off. The save
  // writes a .tmp file and renames it over the old one, and a failed rename must remove that file
  // again.
  files_fail_next_rename(true);
  EXPECT_FALSE(vantor::imgui::save_ini_file(file.string()));
  EXPECT_EQ(read_text(file), "old\n");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_TRUE(vantor::imgui::save_ini_file(file.string()));
  EXPECT_NE(read_text(file).find("[Window][Panel]"), std::string::npos);
}

TEST_F(ImGuiIniTest, AnOversizedFileIsNotRead) {
  const fs::path file = dir() / "big.ini";
  // The filler alone is as long as the limit, so the 22 bytes of text before it push the file
  // over.
  write_text(file, "[Window][Big]\nPos=7,7\n" + std::string(vantor::imgui::kMaxIniBytes, ';'));
  EXPECT_FALSE(vantor::imgui::load_ini_file(file.string()));
  EXPECT_FALSE(vantor::imgui::load_ini_file((dir() / "missing.ini").string()));
  // One that never ends is not read either.
  fs::create_symlink("/dev/zero", dir() / "zero.ini");
  // Started after the two earlier loads, so that only the message about zero.ini is compared.
  testing::internal::CaptureStderr();
  // The link is followed and the file refused by its kind, since a size check or a read to the end
  // is no help with a device. The message names the link, not its target.
  EXPECT_FALSE(vantor::imgui::load_ini_file((dir() / "zero.ini").string()));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[imgui] " + (dir() / "zero.ini").string() + ": not a regular file (a character device); not read\n");
}

}  // namespace

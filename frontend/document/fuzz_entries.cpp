// The document layer's fuzzing entries.
#include "frontend/document/fuzz_entries.h"

#include "frontend/document/style.h"

#include <string>

namespace {

// Takes every call and keeps nothing but a count of live handles.
class NullRender final : public Rml::RenderInterface {
 public:
  // Walks the indices as a real renderer would and traps on one outside the vertices, so bad
  // geometry stops the run at once instead of passing unnoticed.
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v,
                                              Rml::Span<const int> i) override {
    for (int index : i)
      if (index < 0 || size_t(index) >= v.size()) __builtin_trap();  // geometry names its own vertices
    return ++handles;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  // Zero means no texture, and the dimensions are left untouched, so images are laid out without a
  // loaded size.
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return ++handles; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
  Rml::LayerHandle PushLayer() override { return ++handles; }
  Rml::CompiledFilterHandle CompileFilter(const Rml::String&, const Rml::Dictionary&) override {
    return ++handles;
  }
  Rml::CompiledShaderHandle CompileShader(const Rml::String&, const Rml::Dictionary&) override {
    return ++handles;
  }
  // Incremented before it is returned, so the first handle is 1 and none is mistaken for the 0
  // that means "no texture". The kinds of handle share the one counter.
  uintptr_t handles = 0;
};

class QuietSystem final : public Rml::SystemInterface {
 public:
  // Drops the message, since malformed input would otherwise flood the output.
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

}  // namespace

int document_markup_fuzz_one(const uint8_t* data, size_t size) {
  // The selector byte must exist before data[0] is read and size - 1 is computed.
  if (size == 0) return 0;
  static QuietSystem quiet;
  Rml::SetSystemInterface(&quiet);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A leading 'a' is 97, and 97 % 3 = 1 picks the style sheet parser.
  switch (data[0] % 3) {
    case 0: {
      Rml::Element holder("div");
      // Parsed and then written back out, so the serialiser runs over the same tree.
      holder.SetInnerRML(text);
      (void)holder.GetInnerRML();
      break;
    }
    case 1:
      (void)Rml::parse_style_sheet(text, "fuzz.rcss");
      break;
    default: {
      // Without a colon the whole text is the name and the value is empty, because substr accepts
      // npos as a length.
      const size_t colon = text.find(':');
      Rml::Vector<Rml::Declaration> out;
      Rml::parse_property(text.substr(0, colon), colon == std::string::npos ? "" : text.substr(colon + 1),
                          out);
      break;
    }
  }
  return 0;
}

int document_load_fuzz_one(const char* path, const char* font) {
  // Static, because the library keeps the pointers beyond this call.
  static QuietSystem quiet;
  static NullRender render;
  Rml::SetSystemInterface(&quiet);
  Rml::SetRenderInterface(&render);
  Rml::Initialise();
  if (font != nullptr) Rml::LoadFontFace(font);
  Rml::Context* context = Rml::CreateContext("fuzz", {640, 480});
  if (Rml::ElementDocument* doc = context->LoadDocument(path)) {
    doc->Show();
    context->Update();
    context->Render();
    // The pointer goes to the middle of the 640 x 480 context, after the first update has given
    // the elements positions to hit. The second update and render then cover whatever the input
    // changed.
    context->ProcessMouseMove(320, 240, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    context->ProcessMouseWheel({0, 1}, 0);
    context->Update();
    context->Render();
  }
  // Ends what Initialise began, so the next call starts from fresh state.
  Rml::Shutdown();
  return 0;
}

// The document layer's test fixture: the layer started with a system
// interface that keeps every log line, a context of 800 x 600, and a face
// from the build root (DejaVu) so that text has a size.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/document/rml.h"

struct KeptLog : Rml::SystemInterface {
  std::vector<std::string> lines;
  bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
    lines.push_back(message);
    return true;
  }
};

// Keeps the events that reach an element: "type target-id".
struct EventLog : Rml::EventListener {
  std::vector<std::string> seen;
  void ProcessEvent(Rml::Event& event) override {
    Rml::Element* target = event.GetTargetElement();
    seen.push_back(event.GetType() + " " + (target != nullptr ? target->GetId() : std::string()));
  }
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rml::SetSystemInterface(&log);
    Rml::Initialise();
    context = Rml::CreateContext("test", {800, 600});
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(Rml::LoadFontFace(KV_TEST_FONT));
    log.lines.clear();
  }
  void TearDown() override { Rml::Shutdown(); }

  // A shown document from a body's markup and a sheet; laid out.
  Rml::ElementDocument* page(const std::string& body, const std::string& sheet = "") {
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        "<rml><head><style>" + sheet + "</style></head><body id=\"page\">" + body + "</body></rml>",
        "/pages/page.rml");
    if (doc != nullptr) {
      doc->Show();
      context->Update();
    }
    return doc;
  }
  Rml::Element* byId(const char* id) {
    for (int i = 0; i < context->GetNumDocuments(); ++i)
      if (Rml::Element* e = context->GetDocument(i)->GetElementById(id)) return e;
    return nullptr;
  }
  Rml::Vector2f centre(const char* id) {
    Rml::Element* e = byId(id);
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBoxSize(Rml::BoxArea::Border);
    return {at.x + size.x * 0.5f, at.y + size.y * 0.5f};
  }

  KeptLog log;
  Rml::Context* context = nullptr;
};

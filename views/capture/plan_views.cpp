// The view planning of the frame end. Main thread; the split settings are
// read under their lock, step by step.
#include "views/capture/plan_views.h"

#include "gfx/frame/packet.h"
#include "views/capture/draw_capture.h"
#include "views/capture/in_between.h"
#include "views/capture/split_settings.h"
#include "views/capture/split_views.h"

namespace vantor::gfx {

namespace {

FrameOutput output(uint8_t type, UniformCopy uniforms = nullptr) {
  FrameOutput out;
  out.type = type;
  out.uniforms = std::move(uniforms);
  return out;
}

// The factors that make in-between pictures: all but a last one that is the
// live frame.
uint32_t between_count(std::span<const float> factors) {
  if (factors.empty()) return 0;
  return factors.back() >= kLiveFactor ? uint32_t(factors.size() - 1) : uint32_t(factors.size());
}

int32_t view_state() {
  const auto lock = split_settings_lock();
  return split_settings().view_state;
}

// The ordinary frame: its in-between pictures when the capture can make
// them, else the live picture once for every picture asked.
std::vector<FrameOutput> ordinary_frame(const FramePacket& packet, std::span<const float> factors,
                                        uint32_t uniform_bytes) {
  std::vector<FrameOutput> outputs;
  if (factors.empty()) return outputs;
  const uint32_t between = between_count(factors);
  if (!frame_spilled(packet) && between > 0) {
    std::vector<UniformCopy> copies;
    if (capture_in_between(factors.data(), between, uniform_bytes, &copies) == kInBetweenMade) {
      for (UniformCopy& copy : copies) outputs.push_back(output(kOutputBetween, std::move(copy)));
      outputs.push_back(output(factors.back() >= kLiveFactor ? kOutputLive : kOutputLiveNoPresent));
      return outputs;
    }
  }
  outputs.push_back(output(kOutputLive));
  for (size_t i = 1; i < factors.size(); ++i) outputs.push_back(output(kOutputRepeat));
  return outputs;
}

// Both halves held on an ordinary frame: the previous picture stands.
std::vector<FrameOutput> both_held(std::span<const float> factors) {
  std::vector<FrameOutput> outputs(between_count(factors), output(kOutputKept));
  outputs.push_back(output(kOutputLive));
  return outputs;
}

// Split views were made: their in-between pictures go first.
std::vector<FrameOutput> with_split_views(const FramePacket& packet, std::vector<FrameOutput> views,
                                          std::span<const float> factors) {
  const int32_t held = split_held_view();
  std::vector<FrameOutput> outputs =
      split_between_views(packet, factors.data(), between_count(factors), held >= 0);
  if (held >= 0) draw_capture_store_held(2);
  for (FrameOutput& view : views) outputs.push_back(std::move(view));
  // A held view's copy becomes the live frame's own uniforms.
  if (held >= 0 && !outputs.empty() && outputs.back().type == kOutputSplitView)
    outputs.back().type = kOutputLive;
  else
    outputs.push_back(output(kOutputLive));
  return outputs;
}

// A Tome turn with a held view: in-between pictures against the turn's own
// held capture, which the frame then replaces.
std::vector<FrameOutput> tome_turn(const FramePacket& packet, std::span<const float> factors,
                                   uint32_t uniform_bytes) {
  std::vector<FrameOutput> outputs;
  const uint32_t between = frame_spilled(packet) ? 0 : between_count(factors);
  const uint32_t held = view_state() == 2 ? 1 : 0;
  std::vector<UniformCopy> copies;
  if (draw_capture_pair_held(held, factors.data(), between, uniform_bytes, &copies) == kInBetweenMade)
    for (UniformCopy& copy : copies) outputs.push_back(output(kOutputBetween, std::move(copy)));
  draw_capture_store_held(held);
  outputs.push_back(output(kOutputLive));
  return outputs;
}

}  // namespace

std::vector<FrameOutput> plan_views(std::span<const float> factors) {
  {
    // A view the game side did not set again since the last plan is off.
    const auto lock = split_settings_lock();
    SplitViewSettings& s = split_settings();
    s.player2_this_frame = s.player2;
    s.player2_this_frame.enabled = s.player2.enabled != 0 && s.player2.fresh != 0 ? 1 : 0;
    s.player2.fresh = 0;
  }
  const FramePacket* packet = current_packet();
  if (packet == nullptr) return {};
  const auto uniform_bytes = uint32_t(packet->slice(Slice::Uniforms).size());
  if (split_held_view() == 2 && view_state() == 0) return both_held(factors);
  std::vector<FrameOutput> views = split_views(*packet);
  if (!views.empty()) return with_split_views(*packet, std::move(views), factors);
  if (view_state() != 0 && split_held_view() >= 0) return tome_turn(*packet, factors, uniform_bytes);
  return ordinary_frame(*packet, factors, uniform_bytes);
}

}  // namespace vantor::gfx

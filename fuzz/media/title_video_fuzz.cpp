// The title video's decoder over any file, as the reader thread drives it:
// opened, looped, decoded in passes of at most a tenth of a second into the
// shared frame, then sought exactly and to a key frame. Mutated and
// truncated program streams reach the demultiplexer and the decoder through
// our own reader of the file.
#include <cstdlib>

#include "art/title/mpeg_video.h"
#include "art/title/title_video.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<MpegVideo> video = MpegVideo::open(fuzz_input_file("title.mpg", data, size));
  // A regular file always opens; what it holds shows in the size and rate.
  if (!video) std::abort();
  if ((video->width() == 0) != (video->frame_rate() == 0.0)) std::abort();
  video->set_looping(true);
  video->set_video_callback([](const MpegFrame& frame) {
    if (frame.width == 0 || frame.height == 0 || uint64_t(frame.width) * frame.height > uint64_t(4096) * 4096)
      std::abort();
    on_title_video_frame(frame);
  });
  for (int pass = 0; pass < 12; ++pass) video->decode(kTitleVideoLongestPass);
  video->seek(0.5, true);
  video->decode(kTitleVideoLongestPass);
  video->seek(2.0, false);
  video->decode(kTitleVideoLongestPass);
  return 0;
}

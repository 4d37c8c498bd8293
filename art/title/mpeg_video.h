// The title video's decoder: an MPEG-1 program stream (ISO/IEC 11172) read
// from a file through libavformat and decoded through libavcodec, behind a
// small interface of our own: open, the stream's size and rate, looping,
// decoding by time (the frames due within the next span of seconds, each
// handed to a callback), an exact seek, close. Audio is never decoded. The
// frames' conversion to RGBA is our own (mpeg_frame_to_rgba).
//
// Only the MPEG program stream demultiplexer reads the file, through our own
// reader of that one file, and only the MPEG video decoder decodes it:
// whatever the file holds, no other format, protocol or codec is tried.
//
// A frame larger than 2560 x 1440 pixels is not decoded. One object belongs
// to one thread; objects on different threads are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One decoded picture, YCbCr 4:2:0: the planes are the decoder's and valid
// only during the callback that receives them.
struct MpegFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* y = nullptr;   // width x height samples
  const uint8_t* cb = nullptr;  // (width + 1) / 2 x (height + 1) / 2 samples
  const uint8_t* cr = nullptr;
  int32_t y_stride = 0;  // bytes from one row to the next
  int32_t cb_stride = 0;
  int32_t cr_stride = 0;
  int64_t index = 0;  // frames from the stream's start (0 after a loop)
  double time = 0.0;  // seconds from the stream's start: index / frame rate
};

// Converts a frame into RGBA8 rows of `stride` bytes, top row first (ITU-R
// BT.601, studio range, integer arithmetic). The fourth byte of each pixel is
// left as it was.
void mpeg_frame_to_rgba(const MpegFrame& frame, uint8_t* rgba, size_t stride);

class MpegVideo {
 public:
  using FrameCallback = std::function<void(const MpegFrame&)>;

  // Null when the file cannot be opened for reading (missing, unreadable, a
  // folder, a device or a pipe). A file that is no MPEG stream opens, with a
  // size and rate of 0, and never gives a frame.
  static std::unique_ptr<MpegVideo> open(const std::string& path);
  ~MpegVideo();  // closes the file and frees the decoder
  MpegVideo(const MpegVideo&) = delete;
  MpegVideo& operator=(const MpegVideo&) = delete;

  // As the stream's headers give them; 0 when it has no video headers.
  uint32_t width() const;
  uint32_t height() const;
  double frame_rate() const;

  // With looping on, the end of the stream starts it again from its first
  // frame, without a pause (off at first).
  void set_looping(bool on);
  // Receives every frame that decode or seek hands out.
  void set_video_callback(FrameCallback callback);

  // Plays `seconds` on: every frame whose time falls before the new play
  // time is decoded and handed to the callback, in order. At the end of the
  // stream the play time goes back to 0 when looping (that call ends there)
  // and stays at the end otherwise.
  void decode(double seconds);
  // Moves to `seconds` and hands the frame shown then to the callback: with
  // `exact`, the last frame whose time is not after `seconds`; without, the
  // last key frame at or before it. Play goes on after that frame. A time
  // past the end gives the last frame. False when no frame could be found.
  bool seek(double seconds, bool exact);
  // The play time in seconds.
  double time() const;
  // Whether the stream ended with looping off.
  bool ended() const;

 private:
  struct Stream;
  explicit MpegVideo(std::unique_ptr<Stream> stream);
  std::unique_ptr<Stream> stream_;
};

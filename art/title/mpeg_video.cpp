// The MPEG-1 decoder behind the title video: libavformat's program stream
// demultiplexer and libavcodec's MPEG video decoder over one file of ours,
// and the YCbCr to RGBA conversion.
#include "art/title/mpeg_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

namespace {

// The file is read in pieces of this size (as the stream's own reader would).
constexpr int kReadBufferBytes = 128 * 1024;
// No frame larger than this is decoded: the largest HD title picture kept
// is 2550 x 1440, and a video frame larger than it would only be scaled
// down again, at a cost of tens of milliseconds a frame.
constexpr int64_t kMaxPixels = int64_t{2560} * 1440;
// A play time summed from many spans lands on a frame's time within this.
constexpr double kTimeSlack = 1e-9;
// A time beyond any video's length, so that seconds x rate stays an integer.
constexpr double kLongestSeconds = 1e7;
// How far before a seek's target the search starts, in seconds, widened
// while the key frame before the target lies farther back (the last, -1:
// from the stream's start).
constexpr double kSeekBack[] = {2.0, 8.0, 32.0, -1.0};

// BT.601 studio range in 16.16 fixed point: luma spans 16..235, the two
// chroma channels 16..240 around 128.
constexpr int32_t fixed(double value) { return int32_t(value * 65536.0 + 0.5); }
constexpr int32_t kLumaScale = fixed(255.0 / 219.0);
constexpr int32_t kCrToRed = fixed(1.402 * 255.0 / 224.0);
constexpr int32_t kCbToGreen = fixed(0.344136 * 255.0 / 224.0);
constexpr int32_t kCrToGreen = fixed(0.714136 * 255.0 / 224.0);
constexpr int32_t kCbToBlue = fixed(1.772 * 255.0 / 224.0);
constexpr int32_t kHalf = 1 << 15;  // each product rounded, so that 235 is white

uint8_t clamp_byte(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// The libraries' own messages about damaged streams would flood the log; a
// stream that cannot be read shows in its size and rate instead.
void quiet_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int read_file(void* opaque, uint8_t* buffer, int size) {
  const int fd = *static_cast<const int*>(opaque);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size_t(size));
    if (got > 0) return int(got);
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_file(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<const int*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool is_key(const AVFrame* frame) { return (frame->flags & AV_FRAME_FLAG_KEY) != 0; }

}  // namespace

void mpeg_frame_to_rgba(const MpegFrame& frame, uint8_t* rgba, size_t stride) {
  for (uint32_t row = 0; row < frame.height; ++row) {
    const uint8_t* y = frame.y + size_t(row) * size_t(frame.y_stride);
    const uint8_t* cb = frame.cb + size_t(row / 2) * size_t(frame.cb_stride);
    const uint8_t* cr = frame.cr + size_t(row / 2) * size_t(frame.cr_stride);
    uint8_t* out = rgba + size_t(row) * stride;
    for (uint32_t column = 0; column < frame.width; ++column, out += 4) {
      const int32_t blue_difference = int32_t(cb[column / 2]) - 128;
      const int32_t red_difference = int32_t(cr[column / 2]) - 128;
      const int32_t luma = ((int32_t(y[column]) - 16) * kLumaScale + kHalf) >> 16;
      out[0] = clamp_byte(luma + ((red_difference * kCrToRed + kHalf) >> 16));
      out[1] =
          clamp_byte(luma - ((blue_difference * kCbToGreen + red_difference * kCrToGreen + kHalf) >> 16));
      out[2] = clamp_byte(luma + ((blue_difference * kCbToBlue + kHalf) >> 16));
    }
  }
}

// The file, the libraries' state and the play position.
struct MpegVideo::Stream {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;    // the decoder's latest output
  AVFrame* pending = nullptr;  // decoded, not due yet
  AVFrame* held = nullptr;     // a seek's find
  bool has_pending = false;
  int64_t pending_index = 0;
  int stream_index = -1;
  AVRational time_base{0, 1};
  int64_t start_pts = AV_NOPTS_VALUE;
  uint32_t width = 0;
  uint32_t height = 0;
  double rate = 0.0;
  bool looping = false;
  bool draining = false;  // the demultiplexer is at the end; the decoder gives what it holds
  bool ended = false;
  int64_t next_index = 0;  // the index the next decoded frame gets
  double time = 0.0;
  FrameCallback callback;

  ~Stream() {
    av_frame_free(&frame);
    av_frame_free(&pending);
    av_frame_free(&held);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format != nullptr) avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  bool ready() const { return codec != nullptr && rate > 0.0 && width != 0 && height != 0; }

  // Everything the headers say; on any failure the stream stays without
  // video (sizes and rate 0).
  void open_stream() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr) return;
    io = avio_alloc_context(buffer, kReadBufferBytes, 0, &fd, read_file, nullptr, seek_file);
    if (io == nullptr) {
      av_free(buffer);
      return;
    }
    format = avformat_alloc_context();
    if (format == nullptr) return;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->format_whitelist = av_strdup("mpeg");
    format->codec_whitelist = av_strdup("mpeg1video,mpeg2video");
    // On failure the call frees the format context (never our reader).
    if (avformat_open_input(&format, "", av_find_input_format("mpeg"), nullptr) < 0) return;
    if (avformat_find_stream_info(format, nullptr) < 0) return;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return;
    // The sound, and any other stream, is never read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* video = format->streams[index];
    const AVCodecParameters* parameters = video->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_MPEG1VIDEO && parameters->codec_id != AV_CODEC_ID_MPEG2VIDEO)
      return;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr) return;
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0) {
      avcodec_free_context(&codec);
      return;
    }
    codec->thread_count = 1;
    codec->max_pixels = kMaxPixels;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    pending = av_frame_alloc();
    held = av_frame_alloc();
    if (avcodec_open2(codec, decoder, nullptr) < 0 || packet == nullptr || frame == nullptr ||
        pending == nullptr || held == nullptr) {
      avcodec_free_context(&codec);
      return;
    }
    const AVRational guessed = av_guess_frame_rate(format, format->streams[index], nullptr);
    if (guessed.num <= 0 || guessed.den <= 0 || parameters->width <= 0 || parameters->height <= 0 ||
        int64_t(parameters->width) * parameters->height > kMaxPixels) {
      avcodec_free_context(&codec);
      return;
    }
    rate = av_q2d(guessed);
    width = uint32_t(parameters->width);
    height = uint32_t(parameters->height);
    stream_index = index;
    time_base = video->time_base;
    start_pts = video->start_time;
  }

  // The next picture in display order into `out`; false once the stream
  // has ended and the decoder holds nothing more. A damaged packet is passed
  // over; a picture of another sampling than 4:2:0 is dropped.
  bool next_frame(AVFrame* out) {
    for (;;) {
      const int got = avcodec_receive_frame(codec, out);
      if (got == 0) {
        if (out->format == AV_PIX_FMT_YUV420P && out->width > 0 && out->height > 0 &&
            out->linesize[0] >= out->width && out->linesize[1] >= (out->width + 1) / 2 &&
            out->linesize[2] >= (out->width + 1) / 2)
          return true;
        av_frame_unref(out);
        continue;
      }
      if (got != AVERROR(EAGAIN) || draining) return false;
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        draining = true;
        continue;
      }
      if (packet->stream_index == stream_index) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  }

  void forget_decoded() {
    avcodec_flush_buffers(codec);
    draining = false;
    ended = false;
    if (has_pending) av_frame_unref(pending);
    has_pending = false;
  }

  // Back to the first frame: a jump to the file's first byte is the one
  // move every program stream allows.
  void rewind() {
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
    forget_decoded();
    next_index = 0;
    time = 0.0;
  }

  bool jump_near(double seconds) {
    const double ticks = seconds / av_q2d(time_base);
    if (!std::isfinite(ticks)) return false;
    if (av_seek_frame(format, stream_index, start_pts + int64_t(ticks), AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    forget_decoded();
    return true;
  }

  // The frame's place in the stream from its time stamp; -1 when it has none.
  int64_t index_of(const AVFrame* decoded) const {
    const int64_t stamp = decoded->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE || start_pts == AV_NOPTS_VALUE) return -1;
    const double index = double(stamp - start_pts) * av_q2d(time_base) * rate;
    return std::isfinite(index) && index > -0.5 && index < kLongestSeconds * rate ? std::llround(index) : -1;
  }

  double time_of(int64_t index) const { return double(index) / rate; }

  void hand_out(const AVFrame* decoded, int64_t index) {
    if (!callback) return;
    const MpegFrame out{.width = uint32_t(decoded->width),
                        .height = uint32_t(decoded->height),
                        .y = decoded->data[0],
                        .cb = decoded->data[1],
                        .cr = decoded->data[2],
                        .y_stride = decoded->linesize[0],
                        .cb_stride = decoded->linesize[1],
                        .cr_stride = decoded->linesize[2],
                        .index = index,
                        .time = time_of(index)};
    callback(out);
  }

  // Positions the play on the last frame at or before `target` (with
  // `keys_only`, the last key frame) and, with `deliver`, hands it out. The
  // index found, or -1.
  int64_t locate(int64_t target, bool keys_only, bool deliver) {
    for (const double back : kSeekBack) {
      const double from = time_of(target) - back;
      const bool from_start = back < 0.0 || from <= 0.0 || start_pts == AV_NOPTS_VALUE;
      if (from_start) {
        rewind();
      } else if (!jump_near(from)) {
        continue;
      }
      int64_t index = -1;
      int64_t found = -1;
      bool too_late = false;
      while (next_frame(frame)) {
        const bool key = is_key(frame);
        if (index < 0 && !from_start) {
          // Pictures before the first key frame after a jump refer to
          // pictures that were not decoded.
          if (!key) {
            av_frame_unref(frame);
            continue;
          }
          index = index_of(frame);
          if (index < 0 || index > target) {
            av_frame_unref(frame);
            too_late = true;
            break;
          }
        } else {
          ++index;
        }
        if (index > target) {
          av_frame_move_ref(pending, frame);
          has_pending = true;
          pending_index = index;
          break;
        }
        if (!keys_only || key || index == 0) {
          av_frame_unref(held);
          av_frame_move_ref(held, frame);
          found = index;
        } else {
          av_frame_unref(frame);
        }
        if (index == target) break;
      }
      if (too_late || (found < 0 && !from_start)) {
        av_frame_unref(held);
        continue;
      }
      if (found < 0) return -1;
      next_index = has_pending ? pending_index + 1 : index + 1;
      time = time_of(found);
      if (deliver) hand_out(held, found);
      av_frame_unref(held);
      return found;
    }
    return -1;
  }
};

MpegVideo::MpegVideo(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

MpegVideo::~MpegVideo() = default;

std::unique_ptr<MpegVideo> MpegVideo::open(const std::string& path) {
  quiet_library_log();
  // Not blocking on open: a pipe named as the video is refused, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  stream->open_stream();
  return std::unique_ptr<MpegVideo>(new MpegVideo(std::move(stream)));
}

uint32_t MpegVideo::width() const { return stream_->ready() ? stream_->width : 0; }
uint32_t MpegVideo::height() const { return stream_->ready() ? stream_->height : 0; }
double MpegVideo::frame_rate() const { return stream_->ready() ? stream_->rate : 0.0; }

void MpegVideo::set_looping(bool on) { stream_->looping = on; }

void MpegVideo::set_video_callback(FrameCallback callback) { stream_->callback = std::move(callback); }

void MpegVideo::decode(double seconds) {
  Stream& s = *stream_;
  if (!s.ready() || s.ended || !(seconds > 0.0)) return;
  const double target = s.time + std::min(seconds, kLongestSeconds);
  for (;;) {
    if (!s.has_pending) {
      if (!s.next_frame(s.pending)) {
        if (s.looping) {
          s.rewind();
        } else {
          s.ended = true;
        }
        return;
      }
      s.has_pending = true;
      s.pending_index = s.next_index++;
    }
    if (s.time_of(s.pending_index) >= target - kTimeSlack) break;
    s.hand_out(s.pending, s.pending_index);
    av_frame_unref(s.pending);
    s.has_pending = false;
  }
  s.time = target;
}

bool MpegVideo::seek(double seconds, bool exact) {
  Stream& s = *stream_;
  if (!s.ready()) return false;
  const double at = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kLongestSeconds) : 0.0;
  int64_t target = int64_t(std::floor(at * s.rate + kTimeSlack));
  if (!exact) {
    target = s.locate(target, true, false);
    if (target < 0) return false;
  }
  return s.locate(target, false, true) >= 0;
}

double MpegVideo::time() const { return stream_->time; }

bool MpegVideo::ended() const { return stream_->ended; }

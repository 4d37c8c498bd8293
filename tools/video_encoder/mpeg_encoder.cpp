// The MPEG-1 encoder behind the title video tool and the tests' fixtures.
#include "tools/video_encoder/mpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace {

// BT.601 studio range in 8.8 fixed point (x 256 / 255 folded in).
constexpr int32_t kYr = 66, kYg = 129, kYb = 25;
// Each chroma row sums to 0, so a grey pixel gives exactly 128 in both planes.
constexpr int32_t kCbR = -38, kCbG = -74, kCbB = 112;
constexpr int32_t kCrR = 112, kCrG = -94, kCrB = -18;

// Byte inputs give luma from 16 to 235 and chroma from 16 to 240, which already lie inside the
// clamp's range.
uint8_t to_byte(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

std::string library_error(const char* step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(step) + ": " + text;
}

// Owns the libav objects of one encoding, so that each early return in encode frees whatever had
// been made by then. The members start null, which the free functions accept.
struct Encoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  ~Encoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    // The output file is closed before the context that points to it is freed. After a successful
    // encode `pb` is already null, so it isn't closed twice.
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Every packet the encoder holds, into the file.
  int drain() {
    // One picture sent may yield no packet or several. EAGAIN means the encoder wants more input,
    // EOF that it has been flushed; both are the normal end here. The write takes over the
    // packet's data and leaves it blank for the next pass.
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      // The muxer may have replaced the stream's time base when the header was written. With 1/25
      // in the codec and 1/90000 in the stream, time 1 becomes 3600.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return written;
    }
  }
};

// Sets up codec, stream, file and header in that order, then pulls pictures from `source` until it
// returns false. Returns the picture count or -1; a failure can leave a partial file at
// `temporary`, which encode_mpeg_video removes.
int64_t encode(const std::string& temporary, const MpegEncoding& encoding, const MpegPictureSource& source,
               std::string* error) {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return int64_t{-1};
  };
  // An MPEG-1 sequence header holds each side in 12 bits, hence 4095.
  if (encoding.width == 0 || encoding.height == 0 || encoding.width > 4095 || encoding.height > 4095)
    return fail("the pictures must be 1 to 4095 pixels on each side");
  // The muxer's notes on buffer sizes for disc standards are not ours to act on.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  Encoder e;
  const AVCodec* mpeg1 = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  if (mpeg1 == nullptr) return fail("no MPEG-1 video encoder in libavcodec");
  int code = avformat_alloc_output_context2(&e.format, nullptr, "mpeg", temporary.c_str());
  if (code < 0) return fail(library_error("the program stream muxer", code));
  e.codec = avcodec_alloc_context3(mpeg1);
  e.packet = av_packet_alloc();
  e.frame = av_frame_alloc();
  if (e.codec == nullptr || e.packet == nullptr || e.frame == nullptr) return fail("out of memory");
  e.codec->width = int(encoding.width);
  e.codec->height = int(encoding.height);
  // One tick is one picture, so a picture's index serves as its time stamp below.
  e.codec->time_base = AVRational{1, encoding.frame_rate};
  e.codec->framerate = AVRational{encoding.frame_rate, 1};
  e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  e.codec->gop_size = encoding.key_interval;
  e.codec->max_b_frames = encoding.b_frames;
  // This flag selects a fixed quantiser in place of a bit rate target. The scale is given in
  // lambda units, so quality 3 becomes 3 x FF_QP2LAMBDA.
  e.codec->flags |= AV_CODEC_FLAG_QSCALE;
  e.codec->global_quality = FF_QP2LAMBDA * std::clamp(encoding.quality, 1, 31);
  // Has to be set before avcodec_open2, which is where the encoder reads its flags.
  if ((e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((code = avcodec_open2(e.codec, mpeg1, nullptr)) < 0)
    return fail(library_error("the MPEG-1 encoder", code));
  e.stream = avformat_new_stream(e.format, nullptr);
  if (e.stream == nullptr) return fail("out of memory");
  e.stream->time_base = e.codec->time_base;
  // Copied after the codec is opened, so that what opening fills in reaches the muxer as well.
  if ((code = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0)
    return fail(library_error("the stream's parameters", code));
  if ((code = avio_open(&e.format->pb, temporary.c_str(), AVIO_FLAG_WRITE)) < 0)
    return fail(library_error(("opening " + temporary).c_str(), code));
  if ((code = avformat_write_header(e.format, nullptr)) < 0)
    return fail(library_error("the stream's header", code));

  // av_frame_get_buffer sizes the planes from these three fields, so they come first.
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = e.codec->width;
  e.frame->height = e.codec->height;
  if ((code = av_frame_get_buffer(e.frame, 0)) < 0) return fail(library_error("a picture's planes", code));
  std::vector<uint8_t> rgba;
  int64_t count = 0;
  for (;; ++count) {
    rgba.clear();
    if (!source(count, rgba)) break;
    // rgba_to_ycbcr420 trusts the size it is given and would read past a shorter buffer. A source
    // can also stop the encoding with an error by returning true with an empty buffer.
    if (rgba.size() != size_t(encoding.width) * encoding.height * 4)
      return fail("picture " + std::to_string(count) + " is not " + std::to_string(encoding.width) + "x" +
                  std::to_string(encoding.height));
    // The encoder may still hold the last picture's planes, as it does while B pictures wait for a
    // later one. This then gives the frame new planes, so the plane pointers are read only after
    // it.
    if ((code = av_frame_make_writable(e.frame)) < 0) return fail(library_error("a picture's planes", code));
    rgba_to_ycbcr420(rgba.data(), encoding.width, encoding.height, e.frame->data[0], e.frame->linesize[0],
                     e.frame->data[1], e.frame->linesize[1], e.frame->data[2], e.frame->linesize[2]);
    e.frame->pts = count;
    // Emptying the encoder after each picture keeps it ready to accept the next.
    if ((code = avcodec_send_frame(e.codec, e.frame)) < 0 || (code = e.drain()) < 0)
      return fail(library_error("encoding", code));
  }
  // A null frame marks the end and makes the encoder release the pictures it has held back;
  // without it the last ones would be missing.
  if ((code = avcodec_send_frame(e.codec, nullptr)) < 0 || (code = e.drain()) < 0)
    return fail(library_error("encoding", code));
  if ((code = av_write_trailer(e.format)) < 0) return fail(library_error("the stream's end", code));
  // Closed here and not left to the destructor, which drops the result, so that an error in
  // writing the last buffered bytes fails the encoding.
  if ((code = avio_closep(&e.format->pb)) < 0)
    return fail(library_error(("closing " + temporary).c_str(), code));
  return count;
}

}  // namespace

// The input rows are packed without padding and alpha is ignored. Strides are in bytes, and each
// chroma plane needs room for half the width and height, rounded up.
void rgba_to_ycbcr420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* y, int32_t y_stride,
                      uint8_t* cb, int32_t cb_stride, uint8_t* cr, int32_t cr_stride) {
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* in = rgba + size_t(row) * width * 4;
    // White gives (220 x 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
    for (uint32_t column = 0; column < width; ++column, in += 4)
      y[size_t(row) * size_t(y_stride) + column] =
          to_byte(16 + ((kYr * in[0] + kYg * in[1] + kYb * in[2] + 128) >> 8));
  }
  // Rounding up gives an odd last row or column its own chroma sample: a 5 x 3 picture has 3 x 2
  // of them.
  for (uint32_t row = 0; row < (height + 1) / 2; ++row) {
    for (uint32_t column = 0; column < (width + 1) / 2; ++column) {
      int32_t r = 0, g = 0, b = 0, n = 0;
      // Blocks at an odd edge take only the pixels that exist, so `n` is 1, 2 or 4 and never 0. At
      // width 3, column 1 averages pixel column 2 alone.
      for (uint32_t dy = 0; dy < 2 && row * 2 + dy < height; ++dy) {
        for (uint32_t dx = 0; dx < 2 && column * 2 + dx < width; ++dx) {
          const uint8_t* in = rgba + ((size_t(row) * 2 + dy) * width + column * 2 + dx) * 4;
          r += in[0], g += in[1], b += in[2], ++n;
        }
      }
      r /= n, g /= n, b /= n;
      cb[size_t(row) * size_t(cb_stride) + column] =
          to_byte(128 + ((kCbR * r + kCbG * g + kCbB * b + 128) >> 8));
      cr[size_t(row) * size_t(cr_stride) + column] =
          to_byte(128 + ((kCrR * r + kCrG * g + kCrB * b + 128) >> 8));
    }
  }
}

// Encoding touches only the temporary file, so a failed run leaves an earlier file at `path` as it
// was. The temporary name lies in the same folder, which lets a rename put the finished file in
// place.
int64_t encode_mpeg_video(const std::string& path, const MpegEncoding& encoding,
                          const MpegPictureSource& source, std::string* error) {
  const std::string temporary = path + ".tmp";
  const int64_t count = encode(temporary, encoding, source, error);
  if (count >= 0 && rename_replace(temporary.c_str(), path.c_str()) != 0) {
    // The message is made before the remove below, which could change errno.
    if (error != nullptr) *error = "replacing " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return -1;
  }
  if (count < 0) std::remove(temporary.c_str());
  return count;
}

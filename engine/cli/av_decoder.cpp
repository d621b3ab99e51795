#include "av_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace tovanel::cli {
namespace {

// Bytes FFmpeg reads from the file at a time.
constexpr int kIoBufferBytes = 64 * 1024;

// The library reports on standard error by default; every failure here becomes one line of ours.
void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback([](void*, int, const char*, va_list) {});
  });
}

std::string avText(int code) {
  // What the library calls a feature it lacks is, in a music file, almost always damage.
  if (code == AVERROR_PATCHWELCOME) return "data the decoder cannot read";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) != 0) return "error " + std::to_string(code);
  return text;
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The file's bytes for libavformat, read at our own offset with pread: the descriptor is never
// moved, and no name is ever handed to FFmpeg to open (no protocols, no other files).
struct Source {
  int fd = -1;
  std::int64_t position = 0;

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto& self = *static_cast<Source*>(opaque);
    for (;;) {
      const ssize_t n = ::pread(self.fd, buffer, static_cast<std::size_t>(size), self.position);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR_EOF;
      self.position += n;
      return static_cast<int>(n);
    }
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<Source*>(opaque);
    struct stat info {};
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return ::fstat(self.fd, &info) == 0 ? info.st_size : AVERROR(errno);
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += self.position;
        break;
      case SEEK_END:
        if (::fstat(self.fd, &info) != 0) return AVERROR(errno);
        offset += info.st_size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self.position = offset;
    return offset;
  }
};

}  // namespace

struct AvDecoder::State {
  Source source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool ended = false;
  // What the resampler was set up for: a change partway through is not followed.
  int inFormat = -1, inRate = 0, inChannels = 0;
  std::vector<float> pending;  // converted frames not yet handed out
  std::size_t taken = 0;       // samples of `pending` handed out

  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // custom I/O: the context below stays ours
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

bool looksLikeMp4(int fd) {
  unsigned char head[12] = {};
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  return std::memcmp(head + 4, "ftyp", 4) == 0;
}

AvDecoder::AvDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AvDecoder::~AvDecoder() = default;

std::unique_ptr<AvDecoder> AvDecoder::open(int fd, std::string& error) {
  quietLibrary();
  auto s = std::make_unique<State>();
  s->source.fd = fd;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) {
    error = "Not enough memory to decode this file";
    return nullptr;
  }
  s->io = avio_alloc_context(buffer, kIoBufferBytes, 0, &s->source, &Source::read, nullptr,
                             &Source::seek);
  s->format = avformat_alloc_context();
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->io || !s->format || !s->packet || !s->frame) {
    if (!s->io) av_free(buffer);
    error = "Not enough memory to decode this file";
    return nullptr;
  }
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // An MP4 may point at media in other files or at addresses; those are never opened.
  s->format->io_open = [](AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
  };
  // Only the MP4 reader: the file said it is one, and no other demuxer gets to guess.
  const int opened = avformat_open_input(&s->format, nullptr, av_find_input_format("mov"), nullptr);
  if (opened < 0) {
    // avformat_open_input has freed the context. A system error (small, negated errno values)
    // came from reading the file; anything else is the demuxer's word on the file. It also
    // answers ENOMEM for an index whose tables claim more than it allocates at once: a damaged
    // index, not a full memory.
    const bool unreadable = opened > -4096 && opened != AVERROR(ENOMEM);
    error = unreadable ? "File cannot be read: " + lowerFirst(avText(opened))
                       : "Damaged audio file: its header cannot be read";
    return nullptr;
  }

  s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (s->stream < 0) {
    error = "File has no audio track";
    return nullptr;
  }
  for (unsigned i = 0; i < s->format->nb_streams; ++i)
    if (static_cast<int>(i) != s->stream) s->format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* stream = s->format->streams[s->stream];
  const AVCodecParameters* params = stream->codecpar;
  // AAC and Apple Lossless are what .m4a files hold; other codecs in MP4 are not taken.
  const AVCodec* decoder =
      params->codec_id == AV_CODEC_ID_AAC || params->codec_id == AV_CODEC_ID_ALAC
          ? avcodec_find_decoder(params->codec_id)
          : nullptr;
  if (!decoder) {
    const char* name = avcodec_get_name(params->codec_id);
    error = std::string("An audio encoding the decoder does not support (") + name + ")";
    return nullptr;
  }
  s->codec = avcodec_alloc_context3(decoder);
  if (!s->codec || avcodec_parameters_to_context(s->codec, params) < 0) {
    error = "Not enough memory to decode this file";
    return nullptr;
  }
  s->codec->pkt_timebase = stream->time_base;
  s->codec->thread_count = 1;  // files are decoded side by side; one thread each
  if (const int code = avcodec_open2(s->codec, decoder, nullptr); code < 0) {
    error =
        "Damaged, or an audio encoding the decoder does not support: " + lowerFirst(avText(code));
    return nullptr;
  }

  std::unique_ptr<AvDecoder> out(new AvDecoder(std::move(s)));
  State& st = *out->state_;
  // The first block tells the rate and channels as decoded (HE-AAC doubles the rate its
  // header gives); without one, the header's word is all there is.
  out->decodeMore();
  out->sampleRate_ = st.inRate > 0 ? st.inRate : params->sample_rate;
  out->channels_ = st.inChannels > 0 ? st.inChannels : params->ch_layout.nb_channels;
  if (out->sampleRate_ > 0) {
    const AVRational perFrame{1, out->sampleRate_};
    // The track's own length, from its index; never an estimate, as the audio ends there.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
      out->declaredFrames_ = av_rescale_q(stream->duration, stream->time_base, perFrame);
    // Files without an edit list can carry the length in iTunes' gapless note instead:
    // " 00000000 PRIMING PADDING LENGTH ...", in hexadecimal. The library skips the priming.
    if (const AVDictionaryEntry* note = av_dict_get(st.format->metadata, "iTunSMPB", nullptr, 0)) {
      unsigned zero = 0, priming = 0, padding = 0;
      unsigned long long length = 0;
      if (std::sscanf(note->value, " %x %x %x %llx", &zero, &priming, &padding, &length) == 4 &&
          length > 0 &&
          (out->declaredFrames_ == 0 ||
           length < static_cast<unsigned long long>(out->declaredFrames_)))
        out->declaredFrames_ = static_cast<long long>(length);
    }
  }
  return out;
}

bool AvDecoder::decodeMore() {
  State& s = *state_;
  if (s.ended) return false;
  const auto stop = [&](std::string why) {
    s.ended = true;
    if (stopped_.empty()) stopped_ = std::move(why);
    return false;
  };
  for (;;) {
    const int received = avcodec_receive_frame(s.codec, s.frame);
    if (received == 0) {
      AVFrame& f = *s.frame;
      const int channels = f.ch_layout.nb_channels;
      if (f.nb_samples <= 0 || channels <= 0) {
        av_frame_unref(&f);
        continue;
      }
      if (!s.resampler) {
        AVChannelLayout layout{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
          av_channel_layout_default(&layout, channels);
        else
          av_channel_layout_copy(&layout, &f.ch_layout);
        const int made =
            swr_alloc_set_opts2(&s.resampler, &layout, AV_SAMPLE_FMT_FLT, f.sample_rate, &layout,
                                static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(s.resampler) < 0) {
          av_frame_unref(&f);
          return stop("the decoder cannot convert this audio's samples");
        }
        s.inFormat = f.format;
        s.inRate = f.sample_rate;
        s.inChannels = channels;
      } else if (f.format != s.inFormat || f.sample_rate != s.inRate || channels != s.inChannels) {
        av_frame_unref(&f);
        return stop("the audio changes its rate or channels partway");
      }
      s.pending.resize(static_cast<std::size_t>(f.nb_samples) * static_cast<std::size_t>(channels));
      s.taken = 0;
      auto* outPlane = reinterpret_cast<std::uint8_t*>(s.pending.data());
      const int got = swr_convert(s.resampler, &outPlane, f.nb_samples,
                                  const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
      av_frame_unref(&f);
      if (got < 0) return stop(lowerFirst(avText(got)));
      s.pending.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
      if (got > 0) return true;
      continue;
    }
    if (received == AVERROR_EOF) {
      s.ended = true;
      return false;
    }
    if (received != AVERROR(EAGAIN)) return stop(avText(received));

    const int read = av_read_frame(s.format, s.packet);
    // A packet cut short by the end of the file is where a truncated file ends, not damage to
    // decode: the shortfall against the index says what is missing.
    if (read == 0 && (s.packet->flags & AV_PKT_FLAG_CORRUPT) &&
        s.packet->stream_index == s.stream) {
      av_packet_unref(s.packet);
      avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    if (read == AVERROR_EOF) {
      avcodec_send_packet(s.codec, nullptr);  // the decoder gives what it still holds
      continue;
    }
    if (read < 0) return stop(avText(read));
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    const int sent = avcodec_send_packet(s.codec, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return stop(avText(sent));
  }
}

std::size_t AvDecoder::read(float* out, std::size_t frames) {
  State& s = *state_;
  const auto perFrame = static_cast<std::size_t>(std::max(channels_, 1));
  // The index's length ends the audio: AAC's last block is padded with silence the encoder
  // added, which the edit list leaves out (and a loop's length would count).
  if (declaredFrames_ > 0) {
    const auto left = static_cast<std::size_t>(std::max<long long>(declaredFrames_ - handed_, 0));
    frames = std::min(frames, left);
  }
  std::size_t filled = 0;
  while (filled < frames) {
    if (s.taken == s.pending.size() && !decodeMore()) break;
    const std::size_t take = std::min((s.pending.size() - s.taken) / perFrame, frames - filled);
    std::copy_n(s.pending.data() + s.taken, take * perFrame, out + filled * perFrame);
    s.taken += take * perFrame;
    filled += take;
  }
  handed_ += static_cast<long long>(filled);
  return filled;
}

}  // namespace tovanel::cli

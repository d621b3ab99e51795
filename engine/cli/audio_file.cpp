#include "audio_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "av_decoder.hpp"
#include "mp3_layout.hpp"

namespace tovanel::cli {
namespace {

// Frames read per call; small enough that the interleaved buffer stays a few hundred KiB.
constexpr sf_count_t kChunkFrames = 16384;

Container containerOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
      return Container::Wav;
    case SF_FORMAT_AIFF:
      return Container::Aiff;
    case SF_FORMAT_FLAC:
      return Container::Flac;
    case SF_FORMAT_OGG:
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return Container::OggVorbis;
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return Container::OggOpus;
      return Container::Other;
    case SF_FORMAT_MPEG:
      return Container::Mp3;
    default:
      return Container::Other;
  }
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// Why a file cannot be opened at all, from errno.
std::string openError(int err, const std::string& path) {
  switch (err) {
    case ENAMETOOLONG:
      // The system takes names of up to NAME_MAX bytes, in paths of up to PATH_MAX - 1.
      if (path.size() >= PATH_MAX)
        return "File cannot be opened by its name: the path is " + std::to_string(path.size()) +
               " bytes long, and the system takes at most " + std::to_string(PATH_MAX - 1);
      return "File cannot be opened by its name: a name in its path is longer than the " +
             std::to_string(NAME_MAX) + " bytes the system takes";
    case ENOENT:
      return "File does not exist";
    case ENOTDIR:
      return "File does not exist";
    case EACCES:
    case EPERM:
      return "File cannot be read: permission denied";
    case ELOOP:
      return "File cannot be read: too many levels of symbolic links";
    default:
      return "File cannot be read: " + lowerFirst(std::strerror(err));
  }
}

// What stat says about anything but a regular file.
std::string notAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a folder: add -r to analyse the audio files in it";
  if (S_ISFIFO(mode)) return "Is a named pipe, not a file: only files can be analysed";
  if (S_ISSOCK(mode)) return "Is a socket, not a file: only files can be analysed";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a file: only files can be analysed";
  return "Is not a regular file: only files can be analysed";
}

// `code` and `detail` are what libsndfile says about the open that failed.
std::string decoderOpenError(int code, const std::string& detail) {
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
      return "Not an audio file, or an audio format the decoder does not know";
    case SF_ERR_UNSUPPORTED_ENCODING:
      return "An audio encoding the decoder does not support";
    case SF_ERR_MALFORMED_FILE:
      return "Damaged audio file: its header cannot be read";
    default:
      return "Damaged, or an audio encoding the decoder does not support: " + lowerFirst(detail);
  }
}

// A size the decoder's log gives after `key`, and what the file holds instead when it notes
// "(should be PRESENT)"; -1 for what it does not say.
struct LoggedSize {
  double declared = -1;
  double present = -1;
};

LoggedSize loggedSize(std::string_view log, std::string_view key) {
  LoggedSize size;
  const std::size_t at = log.find(key);
  if (at == std::string_view::npos) return size;
  const std::string text(log.substr(at + key.size(), 64));
  char* end = nullptr;
  size.declared = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) size.declared = -1;
  if (std::string_view(end).starts_with(" (should be "))
    size.present = std::strtod(end + 12, nullptr);
  return size;
}

// Seconds a header declares when it claims more audio than the file holds (-1 when the file
// holds none of it). The decoder reads what is there and notes the sizes in its log: a WAV or
// AIFF data chunk as "data : DECLARED (should be PRESENT)"; W64 and RF64 the whole file's size
// that way ("riff : ", "Riff size : "), and the data's alone (W64's "data : " with its 24-byte
// chunk header, RF64's "Data size : "). What a W64 or RF64 lacks is missing from its data,
// which comes last.
double declaredSeconds(SNDFILE* file, const SF_INFO& info) {
  std::vector<char> log(8192);
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  const std::string_view text(log.data());
  double declared = -1, present = -1;
  const int type = info.format & SF_FORMAT_TYPEMASK;
  if (type == SF_FORMAT_W64 || type == SF_FORMAT_RF64) {
    const bool w64 = type == SF_FORMAT_W64;
    const LoggedSize whole = loggedSize(text, w64 ? "riff : " : "Riff size : ");
    const LoggedSize data = loggedSize(text, w64 ? "\ndata : " : "Data size : ");
    if (whole.present < 0 || data.declared <= 0) return 0;
    declared = data.declared - (w64 ? 24 : 0);
    present = declared - (whole.declared - whole.present);
  } else {
    for (const std::string_view chunk : {"data : ", "SSND : "}) {
      const LoggedSize data = loggedSize(text, chunk);
      if (data.present < 0) continue;
      declared = data.declared;
      present = data.present;
      break;
    }
    // A writer that could not go back to fill the size in leaves it 0 or all ones.
    if (declared >= 0xffffffff) return 0;
  }
  if (declared <= 0 || declared <= present) return 0;
  if (present <= 0) return -1;  // cut off before its first sample
  return static_cast<double>(info.frames) * declared / present / info.samplerate;
}

// The decoder reads through these, so it never holds the descriptor: the file owns it alone
// and closes it once, whether the decoder accepted the file or not.
sf_count_t fileLength(void* fd) {
  struct stat info {};
  return ::fstat(*static_cast<int*>(fd), &info) == 0 ? info.st_size : 0;
}
sf_count_t seekFile(sf_count_t offset, int whence, void* fd) {
  return ::lseek(*static_cast<int*>(fd), offset, whence);
}
sf_count_t readFile(void* data, sf_count_t count, void* fd) {
  for (;;) {
    const ssize_t n = ::read(*static_cast<int*>(fd), data, static_cast<std::size_t>(count));
    if (n >= 0 || errno != EINTR) return n < 0 ? 0 : n;
  }
}
sf_count_t tellFile(void* fd) { return ::lseek(*static_cast<int*>(fd), 0, SEEK_CUR); }
SF_VIRTUAL_IO kFileIo{fileLength, seekFile, readFile, nullptr, tellFile};

// libsndfile keeps the reason an open failed in one variable for the whole process, which any
// other thread's open overwrites: an open and the reading of its reason go together.
std::mutex gOpenMutex;

}  // namespace

const char* containerName(Container container) {
  switch (container) {
    case Container::Wav:
      return "WAV";
    case Container::Aiff:
      return "AIFF";
    case Container::Flac:
      return "FLAC";
    case Container::OggVorbis:
      return "Ogg Vorbis";
    case Container::OggOpus:
      return "Ogg Opus";
    case Container::Mp3:
      return "MP3";
    case Container::M4a:
      return "M4A";
    case Container::Other:
      break;
  }
  return "this format";
}

namespace {

// What every decoder's file must have before a sample is read.
bool hasChannelsAndRate(const SF_INFO& info, std::string& error) {
  if (info.channels <= 0) {
    error = "File has no audio channels";
    return false;
  }
  if (info.samplerate <= 0) {
    error = "File has no valid sample rate";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, std::string& error) {
  // Non-blocking, so that opening a named pipe returns at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Opening a folder for reading succeeds on Linux; other failures name their cause.
    error = openError(errno, path);
    return nullptr;
  }
  std::unique_ptr<AudioFile> file(new AudioFile);
  file->fd_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = openError(errno, path);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = notAFile(info.st_mode);
    return nullptr;
  }
  if (info.st_size == 0) {
    error = "File is empty";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (looksLikeMp4(fd)) return openMp4(std::move(file), error);
  {
    const std::lock_guard lock(gOpenMutex);
    file->file_ = sf_open_virtual(&kFileIo, SFM_READ, &file->info_, &file->fd_);
    if (!file->file_) {
      error = decoderOpenError(sf_error(nullptr), sf_strerror(nullptr));
      return nullptr;
    }
  }
  if (!hasChannelsAndRate(file->info_, error)) return nullptr;
  file->container_ = containerOf(file->info_.format);
  file->declaredSeconds_ = declaredSeconds(file->file_, file->info_);
  if (file->container_ == Container::Mp3) {
    const ReadAt read = [fd](std::int64_t offset, std::span<unsigned char> into) {
      return ::pread(fd, into.data(), into.size(), offset) == static_cast<ssize_t>(into.size());
    };
    const std::optional<Mp3Layout> layout = mp3Layout(read, info.st_size);
    if (layout && !layout->indexed)
      file->constantBitrateSeconds_ = layout->constantBitrateSeconds();
  }
  return file;
}

// libsndfile does not read MP4: FFmpeg decodes it, from the same descriptor.
std::unique_ptr<AudioFile> AudioFile::openMp4(std::unique_ptr<AudioFile> file, std::string& error) {
  file->mp4_ = AvDecoder::open(file->fd_, error);
  if (!file->mp4_) return nullptr;
  file->info_.channels = file->mp4_->channels();
  file->info_.samplerate = file->mp4_->sampleRate();
  file->info_.frames = file->mp4_->declaredFrames();
  if (!hasChannelsAndRate(file->info_, error)) return nullptr;
  file->container_ = Container::M4a;
  return file;
}

AudioFile::~AudioFile() {
  if (file_) sf_close(file_);
  if (fd_ >= 0) ::close(fd_);
}

std::size_t AudioFile::readMono(const std::function<bool(std::span<const float>)>& sink,
                                std::string& stopped) {
  const auto channels = static_cast<std::size_t>(info_.channels);
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
  std::vector<float> mono(static_cast<std::size_t>(kChunkFrames));
  std::size_t decoded = 0;
  for (;;) {
    const sf_count_t got = mp4_ ? static_cast<sf_count_t>(mp4_->read(chunk.data(), kChunkFrames))
                                : sf_readf_float(file_, chunk.data(), kChunkFrames);
    if (got <= 0) break;
    const auto frames = static_cast<std::size_t>(got);
    float* dst = mono.data();
    // Written by index (not push_back) so the loops vectorise.
    if (channels == 1) {
      std::copy_n(chunk.data(), frames, dst);
    } else if (channels == 2) {
      for (std::size_t f = 0; f < frames; ++f)
        dst[f] = static_cast<float>((double{chunk[2 * f]} + chunk[2 * f + 1]) * 0.5);
    } else {
      for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = chunk.data() + f * channels;
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
        dst[f] = static_cast<float>(sum / static_cast<double>(channels));
      }
    }
    decoded += frames;
    if (!sink(std::span<const float>(dst, frames))) return decoded;
  }
  if (mp4_)
    stopped = mp4_->stopped();
  else if (sf_error(file_) != SF_ERR_NO_ERROR)
    stopped = sf_strerror(file_);
  return decoded;
}

std::size_t AudioFile::readFrames(std::span<float> buffer) {
  const auto channels = static_cast<std::size_t>(info_.channels);
  const auto want = static_cast<sf_count_t>(buffer.size() / channels);
  sf_count_t total = 0;
  while (total < want) {
    float* into = buffer.data() + total * info_.channels;
    const sf_count_t got =
        mp4_ ? static_cast<sf_count_t>(mp4_->read(into, static_cast<std::size_t>(want - total)))
             : sf_readf_float(file_, into, want - total);
    if (got <= 0) break;
    total += got;
  }
  return static_cast<std::size_t>(total);
}

std::string AudioFile::decoderError() const {
  if (mp4_) return mp4_->stopped();
  return sf_error(file_) != SF_ERR_NO_ERROR ? sf_strerror(file_) : std::string();
}

double AudioFile::missingFrom(std::size_t decoded) const {
  const double rate = info_.samplerate;
  const double got = static_cast<double>(decoded) / rate;
  if (declaredSeconds_ < 0 || declaredSeconds_ > got) return declaredSeconds_;
  // Some headers only estimate the length (MP3 without an index): a shortfall of a second or of
  // 1% is within their error. A stream of unknown length claims the largest count.
  const sf_count_t claimed = info_.frames;
  // The decoder finds an Ogg stream's length on its last page.
  if (claimed == SF_COUNT_MAX && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) return -1;
  if (claimed <= 0 || claimed >= SF_COUNT_MAX / 2) return 0;
  const double want =
      constantBitrateSeconds_ > 0 ? constantBitrateSeconds_ : static_cast<double>(claimed) / rate;
  return want - got > std::max(1.0, 0.01 * want) ? want : 0;
}

DecodeOutcome decodeMono(const std::string& path, std::size_t maxSamples) {
  DecodeOutcome out;
  const std::unique_ptr<AudioFile> file = AudioFile::open(path, out.error);
  if (!file) return out;
  out.container = file->container();
  MonoAudio& audio = out.audio;
  audio.sampleRate = file->sampleRate();
  bool tooLong = false;
  std::string stopped;
  try {
    file->readMono(
        [&](std::span<const float> block) {
          if (audio.samples.size() + block.size() > maxSamples) {
            tooLong = true;
            return false;
          }
          audio.samples.insert(audio.samples.end(), block.begin(), block.end());
          return true;
        },
        stopped);
  } catch (const std::bad_alloc&) {
    out.error = "Not enough memory to decode this file";
  }
  if (tooLong) {
    out.error = "File is too long to decode into memory";
    audio.samples = {};
  }
  audio.duration = static_cast<double>(audio.samples.size()) / audio.sampleRate;
  return out;
}

}  // namespace tovanel::cli

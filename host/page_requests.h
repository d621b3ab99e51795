// What the page may ask of the host, and the checks each request passes before the host acts.
// Plain C++: the channel (page_channel.h) turns the page's message into these calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel {

// The requests the page can send; anything else is refused. The page never names a path: a
// file is a token the host granted, a place to save is the user's choice in the host's dialog.
enum class PageRequest {
  ready,        // the page listens for given files
  release,      // { tokens }: these rows left the crate
  releaseAll,   // the crate was cleared
  saveText,     // { name, text }: save this text where the user chooses
  writeTags,    // { rows: [{ token, bpm, tonic?, minor }] }: write these results into the files
  exportBeats,  // { format, name, files: [{ token?, ... a beat map }] }: save them where the user
                // chooses, in the format asked for
};

std::optional<PageRequest> pageRequestOf(std::string_view name);

// The beat map's export formats, as the page names them (the same names as tovanel-bpm --export).
enum class BeatFormat { midi, labels, beatsCsv, xml };
std::optional<BeatFormat> beatFormatOf(std::string_view name);
// What the file's name ends with: ".tempo.mid", ".labels.txt", ".beats.csv", ".xml".
std::string_view beatFormatEnding(BeatFormat format);

// A file's beats as the page sends them, checked: at most kMaxBeats times in seconds, finite,
// from 0 on and rising, within the file's length; the first downbeat one of them; a tempo the
// page can show. Nothing when they are not that.
inline constexpr std::size_t kMaxBeats = 200000;  // over 3 hours at 250 BPM
struct BeatValues {
  std::vector<double> beats;
  int firstDownbeat = 0;
  bool varies = false;
  double bpm = 0;
  double seconds = 0;
};
std::optional<BeatValues> checkedBeatValues(std::vector<double> beats, double firstDownbeat,
                                            bool varies, double bpm, double seconds);

// A row's tag values as the page sends them, checked: a tempo the page can show, a key's tonic
// as a pitch class. Nothing when they are not that.
struct TagValues {
  double bpm = 0;
  std::optional<int> tonic;
  bool minor = false;
};
std::optional<TagValues> checkedTagValues(double bpm, std::optional<double> tonic, bool minor);

// The most text one save may carry: a crate of 5,000 rows is well under a megabyte.
inline constexpr std::size_t kMaxSavedText = 16u << 20;

// The name offered in the save dialog: the last part of what the page suggests, without control
// characters and at most 120 bytes of whole characters; "crate.csv" when nothing is left.
std::string suggestedFileName(std::string_view asked);

}  // namespace tovanel

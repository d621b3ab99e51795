#include "flags.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace tovanel::cli {
namespace {

constexpr std::array<const char*, 3> kFormats = {"text", "json", "csv"};
constexpr std::array<const char*, 3> kNotations = {"name", "wheel", "open"};
constexpr std::array<const char*, 2> kLevels = {"perceived", "grid"};
constexpr std::array<const char*, 4> kExports = {"midi", "labels", "xml", "beats-csv"};

// In the order --help and the manual list them.
const Flag kFlags[] = {
    {FlagId::Recursive,
     "-r",
     "--recursive",
     "",
     ValueKind::None,
     {},
     "analyse the audio files in folders, and below them",
     "analyse the audio files in the folders given, and below them",
     R"(Analyse the audio files in each
.I FOLDER
given, and below it. Without this option, a folder is an error.)"},
    {FlagId::Jobs,
     "-j",
     "--jobs",
     "N",
     ValueKind::Number,
     {},
     "files analysed at once (1 to 256)",
     "analyse N files at once (1 to 256; default: one per processor);\n"
     "processors that fewer files leave idle share each file's analysis",
     R"(Analyse
.I N
files at once, from 1 to 256. The default is the number of processors. Processors that fewer
files leave idle share each file's analysis, with the very same results. Each file being
analysed takes about 60 MB of memory at most, whatever its length.)"},
    {FlagId::Format, "", "--format", "FORMAT", ValueKind::Choice, kFormats, "output format",
     "text (default), json (one object per line) or csv (with a header)",
     R"(.B text
(the default): one line per file.
.br
.BR json :
one JSON object per line, with the keys
.BR file ,
.BR bpm ,
.BR beatOffset " (seconds),"
.BR downbeat " (0 to 3),"
.BR confidence " (0 to 1),"
.BR levelConfidence " (0 to 1; absent with"
.BR "\-\-metric\-level grid" ),
.BR levelRule " (\(dqgrid\(dq, \(dqlevel\(dq, \(dqrange\(dq or \(dqloop\(dq),"
.BR snapped " (null or {\(dqbeats\(dq:\ N,\ \(dqbars\(dq:\ M}),"
.BR alternatives " (up to three tempos, strongest first, rounded to 0.01),"
.B alternativeGrids
(the beat grid of each alternative, in the same order: its unrounded
.BR bpm ,
its
.B beatOffset
and
.BR downbeat ,
read as the answer's own),
.B range
(null, or the range given with
.B \-\-range
as {\(dqlow\(dq:\ 70,\ \(dqhigh\(dq:\ 140,\ \(dqoutside\(dq:\ false};
.B outside
is true when nothing in it held a beat grid) and
.BR key :
null, or an object with
.B name
(as in the text line, with # and b),
.B tonic
(pitch class, 0 for C to 11 for B),
.B mode
(\(dqmajor\(dq or \(dqminor\(dq),
.B confidence
(0 to 1),
.B wheel
(its code on the DJ key wheel) and
.B open
(its code in the open notation), the runner-up
.B alternative
when the key is not sure (an object of the same fields) and
.B changes
(empty, or the keys in order, each with its
.B start
in seconds), for example
.br
{\(dqname\(dq:\ \(dqD#\ minor\(dq,\ \(dqtonic\(dq:\ 3,\ \(dqmode\(dq:\ \(dqminor\(dq,\ \(dqconfidence\(dq:\ 0.87,\ \(dqwheel\(dq:\ \(dq2A\(dq,\ \(dqopen\(dq:\ \(dq7m\(dq,\ \(dqchanges\(dq:\ []};
or
.B file
and
.B error
for a file that failed.
.br
.BR csv :
a header row, then one record per file with the columns
.BR file ,
.BR bpm ,
.BR confidence ,
.BR beat_offset " (seconds),"
.BR downbeat ,
.BR bars " (empty unless the file is a loop),"
.BR key " (the name, as in the text line),"
.B key_confidence
(both empty when the file has no clear key) and
.B error
(empty unless the file failed),
.B alternatives
(the tempos joined by spaces) and
.B level_confidence
(empty with
.BR "\-\-metric\-level grid" );
with
.BR \-\-range ,
a column
.B in_range
says
.B yes
or
.BR no ;
the last column,
.BR key_changes ,
is empty unless the key changes, and then holds the keys in order as the text line writes them
(\(lqC major -> D major at 2:31\(rq, in the notation asked for).
Fields holding a comma or a quote are quoted as RFC 4180 says.)"},
    {FlagId::Json,
     "",
     "--json",
     "",
     ValueKind::None,
     {},
     "the same as --format json",
     "the same as --format json",
     R"(The same as
.BR "\-\-format json" .)"},
    {FlagId::Range,
     "",
     "--range",
     "LOW-HIGH",
     ValueKind::Text,
     {},
     "find the tempo between LOW and HIGH BPM",
     "find the tempo between LOW and HIGH BPM, e.g. 70-140 (within\n"
     "40-250, HIGH at least 1.5 x LOW); when nothing in it holds a\n"
     "beat grid, the tempo found without it, marked as outside",
     R"(Find the tempo between
.I LOW
and
.I HIGH
BPM (both included), for example
.B \-\-range 70\-140
for music that is known to lie there. Both ends lie within 40 to 250 BPM, and
.I HIGH
is at least 1.5 times
.IR LOW .
The engine then chooses among the tempos of its own analysis that lie in the range and the
metric relatives of its leading tempo (its half, double, 2/3, 3/2, third and triple) that do,
each measured and refined on the file within the range; the loop snap, the round value, the
confidence's rival, the alternatives, the beat offset and the downbeat keep to the range too.
This mends a 3:2 mistake as well as a half or a double, and the grid is that of the tempo
chosen. When nothing in the range holds a beat grid, the answer is the one found without the
range, marked: the text line ends with
\(lqoutside the range LOW\-HIGH\(rq, JSON has
.B \(dqoutside\(dq:\ true
and CSV
.BR no ,
and
.B \-\-write\-tags
leaves that file alone. The range applies to every output and to the tags.)"},
    {FlagId::MetricLevel, "", "--metric-level", "HOW", ValueKind::Choice, kLevels,
     "which related tempo is the answer",
     "which of a song's related tempos (the beat, half or twice it, or\n"
     "a 3:2 relative) is the answer: perceived (default) the one a\n"
     "listener taps along to, judged from where kick and snare fall,\n"
     "how strong each beat grid is and how likely the tempo is; grid\n"
     "the strongest beat grid, as version 1.2 and earlier chose (for\n"
     "comparing with their results and tags)",
     R"(Which of a song's related tempos is the answer: the beat, half or twice it, or a 3:2
relative (a 6/8 feel, a triplet groove) all fit the same music.
.B perceived
(the default) answers with the tempo a listener taps along to. It weighs each related tempo
on where the kick and the snare or clap fall (a snare on every other beat is a backbeat, not
an off-beat), how strongly the beat grid holds, how many notes fall in a beat and how likely
the tempo is, and reports in
.B levelConfidence
how sure that choice is.
.B grid
answers with the strongest beat grid, as version 1.2 and earlier did: use it to compare with
their results and tags. A range, the loop snap and the round value apply to either answer.)"},
    {FlagId::KeyNotation, "", "--key-notation", "FORM", ValueKind::Choice, kNotations,
     "how text and CSV write the key",
     "how text and CSV write the key: name (default, \"A minor\"),\n"
     "wheel (the DJ key wheel, \"8A\") or open (open notation, \"1m\");\n"
     "JSON always has all three, tags always the musical name",
     R"(How text lines and the CSV
.B key
column write the key:
.B name
(the default, \(lqD# minor\(rq),
.B wheel
(its code on the DJ key wheel, \(lq2A\(rq) or
.B open
(its code in the open notation, \(lq7m\(rq). JSON always carries all three; tags always
take the musical name.)"},
    {FlagId::WriteTags,
     "",
     "--write-tags",
     "",
     ValueKind::None,
     {},
     "write the tempo and key into the files",
     "write the tempo and key into MP3 (TBPM, TKEY), FLAC and Ogg\n"
     "(BPM, INITIALKEY) and M4A (tmpo, initialkey) files",
     R"(Write the detected tempo into each file that was analysed: the ID3v2
.B TBPM
frame of an MP3 file (a whole number, as that frame defines), the
.B BPM
comment of a FLAC, Ogg Vorbis or Ogg Opus file (up to two decimals), the
.B tmpo
atom of an M4A file (a whole number). When the file has a
clear key with a confidence of at least 0.6 (above it about nine of ten keys were right, below
it fewer than half), it goes into the ID3v2
.B TKEY
frame, the
.B INITIALKEY
comment or the
.B ----:com.apple.iTunes:initialkey
atom as well, in their short form (\(lqD#m\(rq for D# minor, \(lqDb\(rq for Db major); a file
that changes key is tagged with the key it starts in. WAV and AIFF files have no established tempo tag: they are left alone and
reported as skipped. Every other tag stays as it was (an ID3v2.3 tag stays version 2.3), and
the audio data is never touched. A file is tagged through a copy beside it, which then replaces
it in one rename with the original's permissions, so an interrupted run never leaves a
half-written file. A file that failed to decode or analyse is never written; a read-only file
is not tagged and is reported. Messages about skipped and failed files go to standard error.)"},
    {FlagId::DryRun,
     "",
     "--dry-run",
     "",
     ValueKind::None,
     {},
     "with --write-tags: say what would be written, change nothing",
     "with --write-tags: say what would be written, change nothing",
     R"(With
.BR \-\-write\-tags :
print on standard error what would be written into each file, and change nothing.)"},
    {FlagId::Beats,
     "",
     "--beats",
     "",
     ValueKind::None,
     {},
     "JSON gains the beat map",
     "JSON gains the beat map: beats (every beat's time in seconds) and\n"
     "tempoMap (each bar of four beats: bar, time, bpm)",
     R"(With JSON, each object also carries the file's beat map:
.B beats
(the time of every beat in seconds, from the first beat heard to the last) and
.B tempoMap
(one entry per bar of four beats:
.BR bar " (from 1),"
.BR time " (of its first beat) and"
.BR bpm " (its own tempo)."
Without it the JSON output is as before. Every JSON object has
.BR variation :
.B verdict
.RB ( steady
or
.BR varies ),
.B low
and
.B high
(the slowest and fastest bars, in BPM),
.B spreadPercent
and
.B driftMs
(how far the single grid of
.B bpm
and
.B beatOffset
strays from the tracked beats). The beats are tracked over the whole file, however long, and
follow a tempo that moves (a band, a live set, a ritardando); for steady music they are the
single grid's own. A text line ends with \(lqtempo varies LOW\(enHIGH BPM\(rq when it does.)"},
    {FlagId::Export, "", "--export", "FORMATS", ValueKind::Choice, kExports,
     "write beat maps into the --out folder",
     "write the beat map of each file into DIR (--out), in any of:\n"
     "midi (NAME.tempo.mid, a tempo map a DAW's grid follows),\n"
     "labels (NAME.labels.txt, a label track: \"1.1\", \"1.2\", ...),\n"
     "beats-csv (NAME.beats.csv), xml (collection.xml, one for the run:\n"
     "every file's grid, tempo and key for DJ software)",
     R"(Write the beat map of each file into the folder given with
.BR \-\-out ,
in any of these formats (several joined by commas, or the option repeated):
.B midi
(\fINAME\fR.tempo.mid, a Standard MIDI File of format 1 whose tempo map follows the beats:
tick 0 is the start of the audio, whole beats of lead-in come before the first beat, 4/4, and a
marker \(lqBar 1\(rq at the first downbeat, so a DAW's grid follows the recording),
.B labels
(\fINAME\fR.labels.txt, a label track: start, end and a label \(lq1.1\(rq, \(lq1.2\(rq, ... per
beat, tab-separated),
.B beats\-csv
(\fINAME\fR.beats.csv: beat, time, bar, beat_in_bar, bpm) and
.B xml
(one collection.xml for the run: a DJ_PLAYLISTS collection with a TRACK per file, its
location, length, average tempo, key and a TEMPO element wherever the tempo changes, for DJ
software to import).
.I NAME
is the audio file's name without its extension; a second file of the same name in one run
gets \(lq (2)\(rq. Nothing already in the folder is replaced unless
.B \-\-force
is given; collection.xml is checked before any file is analysed.)"},
    {FlagId::Out,
     "",
     "--out",
     "DIR",
     ValueKind::Text,
     {},
     "the folder for --export",
     "the folder for --export (made if missing)",
     R"(The folder for
.BR \-\-export ,
made if it is missing.)"},
    {FlagId::Force,
     "",
     "--force",
     "",
     ValueKind::None,
     {},
     "let --export replace files",
     "let --export replace files already in DIR",
     R"(Let
.B \-\-export
replace files in the folder (through a copy renamed over the old file, never through a link).)"},
    {FlagId::Timing,
     "",
     "--timing",
     "",
     ValueKind::None,
     {},
     "decoding and analysis times on standard error",
     "decoding and analysis times of each file on standard error",
     R"(Print the decoding and analysis times of each file on standard error.)"},
    {FlagId::Help,
     "-h",
     "--help",
     "",
     ValueKind::None,
     {},
     "show the help",
     "this text",
     R"(Show a short usage text, with the meaning of each output field.)"},
    {FlagId::Version,
     "",
     "--version",
     "",
     ValueKind::None,
     {},
     "show the version",
     "the version",
     R"(Show the version.)"},
    {FlagId::EndOfOptions,
     "",
     "--",
     "",
     ValueKind::None,
     {},
     "every later argument is a file",
     "every later argument is a file, even one starting with '-'",
     R"(Every later argument is a file, even one starting with
.BR \- .)"},
};

// The option's names as --help shows them: "-j, --jobs N".
std::string helpNames(const Flag& f) {
  std::string names = *f.shortName ? std::string(f.shortName) + ", " + f.longName : f.longName;
  if (*f.value) names += std::string(" ") + f.value;
  return names;
}

// Text in roff with its hyphens as minus signs, as option names are set.
std::string roffDashes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// The value's name in italics, its parts joined by minus signs: "\fILOW\fR\-\fIHIGH\fR".
std::string roffValue(std::string_view value) {
  std::string out = "\\fI";
  for (const char c : value) out += c == '-' ? std::string("\\fR\\-\\fI") : std::string(1, c);
  return out + "\\fR";
}

// A text inside single quotes in a shell: each quote ends the quoting, is escaped, and resumes it.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The parts one after the other.
template <class... T>
std::string cat(const T&... parts) {
  std::string out;
  (out += ... += parts);
  return out;
}

std::string joined(std::span<const char* const> words) {
  std::string out;
  for (const char* w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool completed(const Flag& f) { return f.id != FlagId::EndOfOptions; }

}  // namespace

std::span<const Flag> flags() { return kFlags; }

const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags)
    if (name == f.longName || (*f.shortName && name == f.shortName)) return &f;
  return nullptr;
}

std::string helpOptions() {
  constexpr std::size_t kColumn = 21;  // the names' width, after two spaces
  std::string out;
  for (const Flag& f : kFlags) {
    std::string names = helpNames(f);
    names.resize(std::max(kColumn, names.size() + 1), ' ');
    out += "  " + names;
    for (const char* c = f.help; *c; ++c) {
      out += *c;
      if (*c == '\n') out += std::string(kColumn + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string manualOptions() {
  std::string out;
  for (const Flag& f : kFlags) {
    out += ".TP\n";
    const std::string value = *f.value ? " \" " + roffValue(f.value) + "\"" : "";
    if (*f.shortName)
      out += ".BR " + roffDashes(f.shortName) + " \", \" " + roffDashes(f.longName) + value + "\n";
    else if (*f.value)
      out += ".BR " + roffDashes(f.longName) + value + "\n";
    else
      out += ".B " + roffDashes(f.longName) + "\n";
    out += std::string(f.manual) + "\n";
  }
  return out;
}

std::string bashCompletion() {
  std::string names, choices, values;
  for (const Flag& f : kFlags) {
    if (!completed(f)) continue;
    const std::string both =
        *f.shortName ? std::string(f.shortName) + "|" + f.longName : f.longName;
    if (!names.empty()) names += ' ';
    if (*f.shortName) names += cat(f.shortName, " ");
    names += f.longName;
    if (f.kind == ValueKind::Choice)
      choices += cat("    ", both, ") COMPREPLY=($(compgen -W ", shellQuoted(joined(f.choices)),
                     " -- \"$cur\")); return ;;\n");
    else if (f.kind != ValueKind::None)
      values += (values.empty() ? "" : "|") + both;
  }
  return "# bash completion for tovanel-bpm\n"
         "_tovanel_bpm() {\n"
         "  # bash passes the word being completed and the one before it.\n"
         "  local cur=$2 prev=$3 i\n"
         "  COMPREPLY=()\n"
         "  # After --, every argument is a file or folder.\n"
         "  for ((i = 1; i < ${COMP_CWORD:-0}; i++)); do\n"
         "    [[ ${COMP_WORDS[i]} == -- ]] && { COMPREPLY=($(compgen -f -- \"$cur\")); return; }\n"
         "  done\n"
         "  case $prev in\n" +
         choices + "    " + values +
         ") return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W " +
         shellQuoted(names) +
         " -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F _tovanel_bpm tovanel-bpm\n";
}

std::string zshCompletion() {
  // Text inside a zsh option description: brackets and colons are its syntax.
  const auto described = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  std::string out = "#compdef tovanel-bpm\n# zsh completion for tovanel-bpm\n_arguments -s -S \\\n";
  for (const Flag& f : kFlags) {
    if (!completed(f)) continue;
    std::string action;
    if (f.kind == ValueKind::Choice)
      action = cat(":", f.value, ":(", joined(f.choices), ")");
    else if (f.kind != ValueKind::None)
      action = cat(":", f.value, ": ");
    const std::string takes = f.kind == ValueKind::None ? "" : "=";
    const std::string spec = cat("[", described(f.brief), "]", action);
    if (*f.shortName) {
      const std::string shortTakes = f.kind == ValueKind::None ? "" : "+";
      out += cat("  ", shellQuoted(cat("(", f.shortName, " ", f.longName, ")")), "{", f.shortName,
                 shortTakes, ",", f.longName, takes, "}", shellQuoted(spec), " \\\n");
    } else {
      out += cat("  ", shellQuoted(cat(f.longName, takes, spec)), " \\\n");
    }
  }
  return out + "  '*:audio file or folder:_files'\n";
}

std::string fishCompletion() {
  // Text inside single quotes in fish: quotes and backslashes are escaped.
  const auto quoted = [](std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  };
  std::string out = "# fish completion for tovanel-bpm\n";
  for (const Flag& f : kFlags) {
    if (!completed(f)) continue;
    out += "complete -c tovanel-bpm";
    if (*f.shortName) out += std::string(" -s ") + (f.shortName + 1);
    out += std::string(" -l ") + (f.longName + 2);
    if (f.kind != ValueKind::None) out += " -x";
    if (f.kind == ValueKind::Choice) out += " -a " + quoted(joined(f.choices));
    out += " -d " + quoted(f.brief) + "\n";
  }
  return out;
}

}  // namespace tovanel::cli

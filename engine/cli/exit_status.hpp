// The exit statuses of tovanel-bpm, as --help and the manual page list them.
#pragma once

namespace tovanel::cli {

enum class ExitStatus : int {
  AllAnalysed = 0,    // every file analysed (and tagged, when asked)
  SomeFailed = 1,     // a file could not be analysed or tagged, or none was found
  WrongUsage = 2,     // an unknown option, a missing value, a folder without -r
  OutputFailed = 74,  // the results could not be written (a full disk, a lost connection)
  Interrupted = 130   // stopped by Ctrl-C (128 + SIGINT, as shells report it)
};

inline int code(ExitStatus status) { return static_cast<int>(status); }

}  // namespace tovanel::cli

#include "tag_request.h"

#include <sys/stat.h>

#include <exception>

#include "audio_file.hpp"
#include "tag_writer.hpp"

namespace tovanel {

TagAnswer writeTagsFor(const TagRequest& request) {
  struct stat now {};
  if (!request.grant.identity || ::stat(request.grant.path.c_str(), &now) != 0 ||
      !(identityOf(now) == *request.grant.identity)) {
    return {"failed", "the file was changed or replaced since it was given", std::nullopt};
  }
  std::string error;
  cli::Container container = cli::Container::Other;
  if (const auto file = cli::AudioFile::open(request.grant.path, error)) {
    container = file->container();  // what the file is, whatever its name says
  } else {
    return {"failed", error, std::nullopt};
  }
  Result result;
  result.bpm = request.bpm;
  if (request.tonic) result.key = Key{*request.tonic, request.minor, 1};
  cli::TagOutcome outcome;
  try {
    outcome = cli::writeTags(request.grant.path, container, result, false);
  } catch (const std::exception& e) {
    outcome = {cli::TagStatus::Failed, e.what()};
  }
  switch (outcome.status) {
    case cli::TagStatus::Written:
    case cli::TagStatus::WouldWrite: {
      std::optional<FileIdentity> identity;
      if (::stat(request.grant.path.c_str(), &now) == 0) identity = identityOf(now);
      return {"written", outcome.message, identity};
    }
    case cli::TagStatus::Skipped:
      return {"skipped", outcome.message, std::nullopt};
    case cli::TagStatus::Failed:
      break;
  }
  return {"failed", outcome.message, std::nullopt};
}

}  // namespace tovanel

#include "options.hpp"

#include <charconv>

#include "flags.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

std::string jobsError(std::string_view value) {
  return "-j needs a whole number of files from 1 to " + std::to_string(kMaxJobs) + ", not '" +
         printable(value) + "'";
}

bool parseJobs(std::string_view value, unsigned& jobs) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxJobs)
    return false;
  jobs = n;
  return true;
}

bool parseFormat(std::string_view value, Format& format) {
  if (value == "text")
    format = Format::Text;
  else if (value == "json")
    format = Format::Json;
  else if (value == "csv")
    format = Format::Csv;
  else
    return false;
  return true;
}

bool parseNumber(std::string_view text, double& out) {
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parseKeyNotation(std::string_view value, KeyNotation& notation) {
  if (value == "name")
    notation = KeyNotation::Name;
  else if (value == "wheel")
    notation = KeyNotation::Wheel;
  else if (value == "open")
    notation = KeyNotation::Open;
  else
    return false;
  return true;
}

std::string rangeUsage(std::string_view value) {
  return "--range is the lowest and highest tempo in BPM joined by '-', for example 70-140, not '" +
         printable(value) + "'";
}

}  // namespace

std::optional<TempoRange> parseRange(std::string_view value) {
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  TempoRange range;
  if (!parseNumber(value.substr(0, dash), range.low) ||
      !parseNumber(value.substr(dash + 1), range.high))
    return std::nullopt;
  return range;
}

bool parseExports(std::string_view value, Exports& exports) {
  Exports e = exports;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view item = value.substr(0, comma);
    if (item == "midi")
      e.midi = true;
    else if (item == "labels")
      e.labels = true;
    else if (item == "xml")
      e.xml = true;
    else if (item == "beats-csv")
      e.beatsCsv = true;
    else
      return false;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  exports = e;
  return true;
}

ParsedArguments parseArguments(std::span<const std::string_view> args) {
  ParsedArguments parsed;
  Options& o = parsed.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.paths.emplace_back(arg);
      continue;
    }
    // An option's value: "--jobs=4", "-j4", or the next argument.
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (const Flag* f = findFlag(arg.substr(0, 2)); arg.size() > 2 && f && *f->value) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    const Flag* flag = findFlag(name);
    if (!flag) {
      parsed.error = "unknown option '" + printable(arg) + "'";
      return parsed;
    }
    if (!*flag->value && hasValue) {
      parsed.error = "option '" + printable(name) + "' takes no value";
      return parsed;
    }
    if (*flag->value && !hasValue) {
      if (i + 1 >= args.size()) {
        parsed.error = "option '" + printable(name) + "' needs a value";
        return parsed;
      }
      value = args[++i];
    }

    switch (flag->id) {
      case FlagId::EndOfOptions:
        optionsEnded = true;
        break;
      case FlagId::Jobs:
        if (!parseJobs(value, o.jobs)) {
          parsed.error = jobsError(value);
          return parsed;
        }
        break;
      case FlagId::Range:
        o.range = parseRange(value);
        if (!o.range) {
          parsed.error = rangeUsage(value);
          return parsed;
        }
        if (const std::string rule = rangeError(*o.range); !rule.empty()) {
          parsed.error = "--range " + printable(value) + ": " + rule;
          return parsed;
        }
        break;
      case FlagId::MetricLevel:
        if (value == "perceived") {
          o.metricLevel = MetricLevel::Perceived;
        } else if (value == "grid") {
          o.metricLevel = MetricLevel::Grid;
        } else {
          parsed.error = "--metric-level is perceived or grid, not '" + printable(value) + "'";
          return parsed;
        }
        break;
      case FlagId::KeyNotation:
        if (!parseKeyNotation(value, o.keyNotation)) {
          parsed.error =
              "--key-notation is name (\"D# minor\"), wheel (\"2A\") or open (\"7m\"), not '" +
              printable(value) + "'";
          return parsed;
        }
        break;
      case FlagId::Format:
        if (!parseFormat(value, o.format)) {
          parsed.error = "--format is text, json or csv, not '" + printable(value) + "'";
          return parsed;
        }
        break;
      case FlagId::Json:
        o.format = Format::Json;
        break;
      case FlagId::Recursive:
        o.recursive = true;
        break;
      case FlagId::WriteTags:
        o.writeTags = true;
        break;
      case FlagId::DryRun:
        o.dryRun = true;
        break;
      case FlagId::Beats:
        o.beats = true;
        break;
      case FlagId::Export:
        if (!parseExports(value, o.exports)) {
          parsed.error =
              "--export takes midi, labels, xml or beats-csv (several joined by ','), "
              "not '" +
              printable(value) + "'";
          return parsed;
        }
        break;
      case FlagId::Out:
        if (value.empty()) {
          parsed.error = "--out needs a folder";
          return parsed;
        }
        o.outDir = std::string(value);
        break;
      case FlagId::Force:
        o.force = true;
        break;
      case FlagId::Timing:
        o.timing = true;
        break;
      case FlagId::Help:
        parsed.help = true;
        break;
      case FlagId::Version:
        parsed.version = true;
        break;
    }
  }
  if (o.dryRun && !o.writeTags) {
    parsed.error = "--dry-run goes with --write-tags";
    return parsed;
  }
  if (o.exports.any() != !o.outDir.empty()) {
    parsed.error = o.exports.any() ? "--export needs --out FOLDER" : "--out goes with --export";
    return parsed;
  }
  if (o.force && !o.exports.any()) {
    parsed.error = "--force goes with --export";
    return parsed;
  }
  if (!parsed.help && !parsed.version && o.paths.empty()) parsed.error = "no audio file given";
  return parsed;
}

}  // namespace tovanel::cli

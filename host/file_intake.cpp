#include "file_intake.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <utility>

#include "given_files.h"

namespace tovanel {
namespace {

// Run in the page: the facts go in as the function's arguments, never as script text.
// The lists go as JSON text: the call's arguments take no arrays.
constexpr const char* kTellPage =
    "dispatchEvent(new CustomEvent('tovanel-drop', { detail: { x, y, opened: opened === 1, count, "
    "name, size, token, files: JSON.parse(files), notes: JSON.parse(notes) } }));";

struct Job {
  std::vector<std::string> paths;
  std::size_t room = 0;
  std::optional<DropPoint> at;
  GivenFiles given;
};

void walkInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  job->given = collectGiven(job->paths, job->room);
  g_task_return_boolean(task, TRUE);
}

std::string shownName(const std::string& path) {
  GCharPtr name(g_filename_display_basename(path.c_str()));
  return name ? name.get() : "";
}

std::string thousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A JSON string of UTF-8 text.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

void ignoreResult(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);  // a page that is reloading misses the drop, as it would anyway
}

}  // namespace

FileIntake::FileIntake(WebKitWebView* view, DroppedFiles& files)
    : view_(GTK_WIDGET(view)), files_(files), cancel_(g_cancellable_new()) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

FileIntake::~FileIntake() {
  g_cancellable_cancel(cancel_.get());  // walks still running end without reaching this
  for (GVariant* args : waiting_) g_variant_unref(args);
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void FileIntake::give(std::vector<std::string> paths, std::optional<DropPoint> at) {
  if (paths.empty()) return;
  auto job = std::make_unique<Job>();
  job->paths = std::move(paths);
  job->room = files_.size() < kCrateLimit ? kCrateLimit - files_.size() : 0;
  job->at = at;
  GObjectPtr<GTask> task(g_task_new(nullptr, cancel_.get(), walked, this));
  g_task_set_task_data(task.get(), job.release(),
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task.get(), walkInThread);
}

void FileIntake::walked(GObject*, GAsyncResult* result, gpointer self) {
  GTask* task = G_TASK(result);
  if (g_cancellable_is_cancelled(g_task_get_cancellable(task))) return;  // `self` is gone
  auto* me = static_cast<FileIntake*>(self);
  auto* job = static_cast<Job*>(g_task_get_task_data(task));
  const GivenFiles& given = job->given;

  std::string files = "[";
  std::string firstName, firstToken;
  double firstSize = -1;
  for (const Grant& grant : given.files) {
    const std::string name = shownName(grant.path);
    const double size = grant.identity ? static_cast<double>(grant.identity->size) : -1;
    const std::string token = me->files_.grant(grant);
    if (firstToken.empty()) {
      firstName = name;
      firstToken = token;
      firstSize = size;
    }
    if (files.size() > 1) files += ',';
    files += "{\"name\":" + jsonString(name) + ",\"size\":" +
             (grant.identity ? std::to_string(grant.identity->size) : std::string("-1")) +
             ",\"token\":\"" + token + "\"}";
  }
  files += ']';
  std::vector<std::string> notes;
  for (const std::string& folder : given.emptyFolders) {
    notes.push_back("No audio files in " + shownName(folder));
  }
  for (const std::string& folder : given.unreadable) {
    notes.push_back("Could not read the folder " + shownName(folder));
  }
  for (const std::string& loop : given.loops) {
    notes.push_back(shownName(loop) + " leads back to a folder above it: walked once");
  }
  if (given.leftOut) {
    notes.push_back("A crate holds up to " + thousands(kCrateLimit) +
                    " files: " + thousands(given.leftOut) + " more were left out");
  }
  std::string noteList = "[";
  for (const std::string& note : notes) {
    if (noteList.size() > 1) noteList += ',';
    noteList += jsonString(note);
  }
  noteList += ']';
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(job->at ? job->at->x : -1));
  g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(job->at ? job->at->y : -1));
  g_variant_builder_add(&args, "{sv}", "opened", g_variant_new_int32(job->at ? 0 : 1));
  g_variant_builder_add(&args, "{sv}", "count",
                        g_variant_new_int32(static_cast<gint32>(given.files.size())));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(firstName.c_str()));
  g_variant_builder_add(&args, "{sv}", "size", g_variant_new_double(firstSize));
  g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(firstToken.c_str()));
  g_variant_builder_add(&args, "{sv}", "files", g_variant_new_string(files.c_str()));
  g_variant_builder_add(&args, "{sv}", "notes", g_variant_new_string(noteList.c_str()));
  me->tellPage(g_variant_builder_end(&args));
}

void FileIntake::tellPage(GVariant* args) {
  g_variant_ref_sink(args);
  if (!ready_ || !view_) {
    waiting_.push_back(args);
    return;
  }
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_), kTellPage, -1, args,
                                                 nullptr, nullptr, nullptr, ignoreResult, nullptr);
  g_variant_unref(args);
}

void FileIntake::pageReady() {
  ready_ = true;
  std::vector<GVariant*> waiting = std::move(waiting_);
  waiting_.clear();
  for (GVariant* args : waiting) tellPage(args);  // tellPage takes a reference of its own
  for (GVariant* args : waiting) g_variant_unref(args);
}

void FileIntake::pageGone() {
  ready_ = false;
  // Files still waiting were never shown: they are kept for the page that comes.
  std::set<std::string> keep;
  for (GVariant* args : waiting_) {
    const char* files = nullptr;
    if (!g_variant_lookup(args, "files", "&s", &files)) continue;
    // Tokens are the only 64-digit runs of lowercase hex in the list.
    static const std::regex kToken("\"token\":\"([0-9a-f]{64})\"");
    const std::string text(files);
    for (std::sregex_iterator it(text.begin(), text.end(), kToken), end; it != end; ++it) {
      keep.insert((*it)[1].str());
    }
  }
  files_.revokeAllBut(keep);
}

}  // namespace tovanel

#include "page_channel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "page_requests.h"
#ifdef TOVANEL_HOST_TAGS
#include "beat_export.h"
#include "tag_request.h"
#endif

namespace tovanel {
namespace {

constexpr const char* kChannel = "tovanel";

// A member of the message, as text, when it is a string.
std::optional<std::string> stringMember(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value.get()));
  return std::string(text.get());
}

void answer(WebKitScriptMessageReply* reply, JSCValue* message, const char* text) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), text));
  webkit_script_message_reply_return_value(reply, value.get());
}

struct PendingSave {
  WebKitScriptMessageReply* reply;  // a reference of its own
  GObjectPtr<JSCContext> context;
  std::string text;
  GtkFileChooserNative* dialog;
};

void finishSave(PendingSave* save, const char* outcome) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(save->context.get(), outcome));
  webkit_script_message_reply_return_value(save->reply, value.get());
}

// Written to a new file beside the old one and moved into place: the old copy stays whole
// until the new one is.
void saveInto(PendingSave* save, GFile* file) {
  GError* error = nullptr;
  if (file &&
      g_file_replace_contents(file, save->text.data(), save->text.size(), nullptr, FALSE,
                              G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &error)) {
    finishSave(save, "saved");
  } else {
    const std::string why = error ? error->message : "the file could not be written";
    if (error) g_error_free(error);
    webkit_script_message_reply_return_error_message(save->reply, why.c_str());
  }
}

void saveAnswered(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingSave> save(static_cast<PendingSave*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    saveInto(save.get(), file.get());
  } else {
    finishSave(save.get(), "cancelled");
  }
  webkit_script_message_reply_unref(save->reply);
  g_object_unref(dialog);
}

}  // namespace

PageChannel::PageChannel(WebKitUserContentManager* content, GtkWindow* parent, DroppedFiles& files,
                         FileIntake& intake, SaveTo saveTo)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      cancel_(g_cancellable_new()),
      parent_(parent),
      files_(files),
      intake_(intake),
      saveTo_(std::move(saveTo)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kChannel,
                                                                         nullptr);
  g_signal_connect(content_.get(), "script-message-with-reply-received::tovanel",
                   G_CALLBACK(received), this);
}

PageChannel::~PageChannel() {
  g_cancellable_cancel(cancel_.get());  // tag runs still going end without reaching this
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), kChannel);
}

gboolean PageChannel::received(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* me = static_cast<PageChannel*>(self);
  const auto name = jsc_value_is_object(message) ? stringMember(message, "request") : std::nullopt;
  const auto request = name ? pageRequestOf(*name) : std::nullopt;
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, "unknown request");
    return TRUE;
  }
  switch (*request) {
    case PageRequest::ready:
      me->intake_.pageReady();
#ifdef TOVANEL_HOST_TAGS
      answer(reply, message, "tags");  // this build writes tags
#else
      answer(reply, message, "ok");
#endif
      break;
    case PageRequest::release: {
      GObjectPtr<JSCValue> tokens(jsc_value_object_get_property(message, "tokens"));
      if (!tokens || !jsc_value_is_array(tokens.get())) {
        webkit_script_message_reply_return_error_message(reply, "tokens must be a list");
        break;
      }
      GObjectPtr<JSCValue> length(jsc_value_object_get_property(tokens.get(), "length"));
      const int count = jsc_value_to_int32(length.get());
      for (int i = 0; i < count; ++i) {
        GObjectPtr<JSCValue> token(jsc_value_object_get_property_at_index(tokens.get(), i));
        if (!jsc_value_is_string(token.get())) continue;
        GCharPtr text(jsc_value_to_string(token.get()));
        me->files_.revoke(text.get());
      }
      answer(reply, message, "ok");
      break;
    }
    case PageRequest::releaseAll:
      me->files_.revokeAll();
      answer(reply, message, "ok");
      break;
    case PageRequest::saveText:
      me->saveText(message, reply);
      break;
    case PageRequest::writeTags:
      me->writeTags(message, reply);
      break;
    case PageRequest::exportBeats:
      me->exportBeats(message, reply);
      break;
  }
  return TRUE;
}

void PageChannel::saveText(JSCValue* message, WebKitScriptMessageReply* reply) {
  const auto text = stringMember(message, "text");
  if (!text || text->size() > kMaxSavedText) {
    webkit_script_message_reply_return_error_message(reply, "no text to save, or too much");
    return;
  }
  const auto asked = stringMember(message, "name");
  saveBytes(message, reply, *text, suggestedFileName(asked.value_or("")));
}

void PageChannel::saveBytes(JSCValue* message, WebKitScriptMessageReply* reply, std::string bytes,
                            const std::string& name) {
  auto save = std::make_unique<PendingSave>(
      PendingSave{webkit_script_message_reply_ref(reply),
                  GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
                  std::move(bytes), nullptr});
  if (saveTo_) {
    const std::string path = saveTo_(name);
    if (path.empty()) {
      finishSave(save.get(), "cancelled");
    } else {
      GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
      saveInto(save.get(), file.get());
    }
    webkit_script_message_reply_unref(save->reply);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save As", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
  save->dialog = dialog;
  // Owned by the answer from here: saveAnswered takes it back.
  g_signal_connect(dialog, "response", G_CALLBACK(saveAnswered), save.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

#ifdef TOVANEL_HOST_TAGS
namespace {

struct TagJob {
  std::vector<std::string> tokens;
  std::vector<TagRequest> requests;
  std::vector<TagAnswer> answers;
  WebKitScriptMessageReply* reply;  // a reference of its own
  GObjectPtr<JSCContext> context;
};

void writeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<TagJob*>(data);
  for (const TagRequest& request : job->requests) job->answers.push_back(writeTagsFor(request));
  g_task_return_boolean(task, TRUE);
}

std::optional<double> numberMember(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  return jsc_value_to_double(value.get());
}

// A JSON string of UTF-8 text.
std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + '"';
}

}  // namespace

// Each row is checked here (a live token, a tempo and key the page could show); the files are
// rewritten on a worker thread, and each rewritten file is granted anew under its new identity.
void PageChannel::writeTags(JSCValue* message, WebKitScriptMessageReply* reply) {
  GObjectPtr<JSCValue> rows(jsc_value_object_get_property(message, "rows"));
  if (!rows || !jsc_value_is_array(rows.get())) {
    webkit_script_message_reply_return_error_message(reply, "rows must be a list");
    return;
  }
  auto job = std::make_unique<TagJob>();
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(rows.get(), "length"));
  const int count = jsc_value_to_int32(length.get());
  for (int i = 0; i < count && i < static_cast<int>(kCrateLimit); ++i) {
    GObjectPtr<JSCValue> row(jsc_value_object_get_property_at_index(rows.get(), i));
    if (!row || !jsc_value_is_object(row.get())) continue;
    const auto token = stringMember(row.get(), "token");
    const Grant* grant = token ? files_.find(*token) : nullptr;
    const auto bpm = numberMember(row.get(), "bpm");
    GObjectPtr<JSCValue> minor(jsc_value_object_get_property(row.get(), "minor"));
    const auto values = bpm ? checkedTagValues(*bpm, numberMember(row.get(), "tonic"),
                                               minor && jsc_value_to_boolean(minor.get()))
                            : std::nullopt;
    if (!grant || !values) {
      webkit_script_message_reply_return_error_message(reply, "a row is not one of the crate's");
      return;
    }
    job->tokens.push_back(*token);
    job->requests.push_back({*grant, values->bpm, values->tonic, values->minor});
  }
  job->reply = webkit_script_message_reply_ref(reply);
  job->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  GObjectPtr<GTask> task(g_task_new(nullptr, cancel_.get(), tagsWritten, this));
  g_task_set_task_data(task.get(), job.release(),
                       [](gpointer data) { delete static_cast<TagJob*>(data); });
  g_task_run_in_thread(task.get(), writeInThread);
}

void PageChannel::tagsWritten(GObject*, GAsyncResult* result, gpointer self) {
  GTask* task = G_TASK(result);
  auto* job = static_cast<TagJob*>(g_task_get_task_data(task));
  std::string answers = "[";
  for (std::size_t i = 0; i < job->answers.size(); ++i) {
    const TagAnswer& a = job->answers[i];
    if (!g_cancellable_is_cancelled(g_task_get_cancellable(task)) && a.identity) {
      static_cast<PageChannel*>(self)->files_.renew(job->tokens[i], *a.identity);
    }
    if (i) answers += ',';
    answers += "{\"token\":\"" + job->tokens[i] + "\",\"status\":" + jsonText(a.status) +
               ",\"message\":" + jsonText(a.message) + "}";
  }
  answers += ']';
  GObjectPtr<JSCValue> value(jsc_value_new_string(job->context.get(), answers.c_str()));
  webkit_script_message_reply_return_value(job->reply, value.get());
  webkit_script_message_reply_unref(job->reply);
}
namespace {

// A list of numbers, or nothing when it is not one (or longer than `most`).
std::optional<std::vector<double>> numbersMember(JSCValue* object, const char* name,
                                                 std::size_t most) {
  GObjectPtr<JSCValue> list(jsc_value_object_get_property(object, name));
  if (!list || !jsc_value_is_array(list.get())) return std::nullopt;
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(list.get(), "length"));
  const double count = jsc_value_to_double(length.get());
  if (!(count >= 0) || count > static_cast<double>(most)) return std::nullopt;
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < static_cast<int>(count); ++i) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property_at_index(list.get(), i));
    if (!v || !jsc_value_is_number(v.get())) return std::nullopt;
    out.push_back(jsc_value_to_double(v.get()));
  }
  return out;
}

bool boolMember(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  return v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
}

// The name a file's export is offered under: the audio file's name without its extension, and
// the format's own ending.
std::string exportName(const std::string& audioName, BeatFormat format) {
  std::string stem = suggestedFileName(audioName);
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
    stem.erase(dot);
  return stem + std::string(beatFormatEnding(format));
}

}  // namespace

// Each file is checked here: its beats and tempo as the page could show them, and for the
// collection a live token, whose grant gives the file's path; the page never sends one.
void PageChannel::exportBeats(JSCValue* message, WebKitScriptMessageReply* reply) {
  const auto formatName = stringMember(message, "format");
  const auto format = formatName ? beatFormatOf(*formatName) : std::nullopt;
  if (!format) {
    webkit_script_message_reply_return_error_message(reply, "no such export format");
    return;
  }
  GObjectPtr<JSCValue> list(jsc_value_object_get_property(message, "files"));
  GObjectPtr<JSCValue> length(list && jsc_value_is_array(list.get())
                                  ? jsc_value_object_get_property(list.get(), "length")
                                  : nullptr);
  const double count = length ? jsc_value_to_double(length.get()) : 0;
  const double most = *format == BeatFormat::xml ? static_cast<double>(kCrateLimit) : 1;
  if (!(count >= 1) || count > most) {
    webkit_script_message_reply_return_error_message(reply, "files must be a list of the crate's");
    return;
  }
  std::vector<BeatExportFile> files;
  for (int i = 0; i < static_cast<int>(count); ++i) {
    GObjectPtr<JSCValue> f(jsc_value_object_get_property_at_index(list.get(), i));
    const bool object = f && jsc_value_is_object(f.get());
    auto beats = object ? numbersMember(f.get(), "beats", kMaxBeats) : std::nullopt;
    const auto downbeat = object ? numberMember(f.get(), "firstDownbeat") : std::nullopt;
    const auto bpm = object ? numberMember(f.get(), "bpm") : std::nullopt;
    const auto seconds = object ? numberMember(f.get(), "seconds") : std::nullopt;
    const auto values = beats && downbeat && bpm && seconds
                            ? checkedBeatValues(std::move(*beats), *downbeat,
                                                boolMember(f.get(), "varies"), *bpm, *seconds)
                            : std::nullopt;
    if (!values) {
      webkit_script_message_reply_return_error_message(reply, "a file's beats are not a beat map");
      return;
    }
    BeatExportFile file{*values,
                        std::nullopt,
                        boolMember(f.get(), "minor"),
                        stringMember(f.get(), "name").value_or(""),
                        {}};
    if (const auto tonic = numberMember(f.get(), "tonic")) {
      const auto key = checkedTagValues(values->bpm, tonic, file.minor);
      if (!key || !key->tonic) {
        webkit_script_message_reply_return_error_message(reply, "a file's key is not a key");
        return;
      }
      file.tonic = key->tonic;
    }
    if (*format == BeatFormat::xml) {
      const auto token = stringMember(f.get(), "token");
      const Grant* grant = token ? files_.find(*token) : nullptr;
      if (!grant) {
        webkit_script_message_reply_return_error_message(reply, "a file is not one of the crate's");
        return;
      }
      file.path = grant->path;
    }
    files.push_back(std::move(file));
  }
  const std::string name = *format == BeatFormat::xml ? std::string("collection.xml")
                                                      : exportName(files.front().name, *format);
  saveBytes(message, reply, beatExportBytes(*format, files), name);
}
#else
void PageChannel::writeTags(JSCValue*, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_return_error_message(reply, "this build does not write tags");
}
void PageChannel::tagsWritten(GObject*, GAsyncResult*, gpointer) {}
void PageChannel::exportBeats(JSCValue*, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_return_error_message(reply, "this build does not export beats");
}
#endif

}  // namespace tovanel

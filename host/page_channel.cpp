#include "page_channel.h"

#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "page_requests.h"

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

void saveAnswered(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingSave> save(static_cast<PendingSave*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    GError* error = nullptr;
    // Written to a new file beside the old one and moved into place: the old copy stays
    // whole until the new one is.
    if (file &&
        g_file_replace_contents(file.get(), save->text.data(), save->text.size(), nullptr, FALSE,
                                G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &error)) {
      finishSave(save.get(), "saved");
    } else {
      const std::string why = error ? error->message : "the file could not be written";
      if (error) g_error_free(error);
      webkit_script_message_reply_return_error_message(save->reply, why.c_str());
    }
  } else {
    finishSave(save.get(), "cancelled");
  }
  webkit_script_message_reply_unref(save->reply);
  g_object_unref(dialog);
}

}  // namespace

PageChannel::PageChannel(WebKitUserContentManager* content, GtkWindow* parent, DroppedFiles& files,
                         FileIntake& intake)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      parent_(parent),
      files_(files),
      intake_(intake) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kChannel,
                                                                         nullptr);
  g_signal_connect(content_.get(), "script-message-with-reply-received::tovanel",
                   G_CALLBACK(received), this);
}

PageChannel::~PageChannel() {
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
      answer(reply, message, "ok");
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
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save As", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog),
                                    suggestedFileName(asked.value_or("")).c_str());
  auto save = std::make_unique<PendingSave>(
      PendingSave{webkit_script_message_reply_ref(reply),
                  GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
                  *text, dialog});
  // Owned by the answer from here: saveAnswered takes it back.
  g_signal_connect(dialog, "response", G_CALLBACK(saveAnswered), save.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tovanel

#include "audio_chooser.h"

#include <gtk/gtk.h>

#include "audio_files.h"
#include "gobject_ptr.h"

namespace tovanel {
namespace {

GtkFileFilter* audioFilter(WebKitFileChooserRequest* request) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Audio files");
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (const gchar* const* t = types; *t; ++t) gtk_file_filter_add_mime_type(filter, *t);
  }
  for (const auto extension : kAudioExtensions) {
    gtk_file_filter_add_pattern(filter, anyCasePattern(extension).c_str());
  }
  return filter;
}

GtkFileFilter* allFilter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "All files");
  gtk_file_filter_add_pattern(filter, "*");
  return filter;
}

void answered(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  GCharPtr path;
  if (response == GTK_RESPONSE_ACCEPT)
    path.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  if (path) {
    const gchar* files[] = {path.get(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

gboolean runChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      kChooserTitle, gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  GtkFileFilter* audio = audioFilter(request);
  gtk_file_chooser_add_filter(chooser, audio);  // takes the floating reference
  gtk_file_chooser_add_filter(chooser, allFilter());
  gtk_file_chooser_set_filter(chooser, audio);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(answered), g_object_ref(request));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

}  // namespace

void offerAudioChooser(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(runChooser), nullptr);
}

}  // namespace tovanel

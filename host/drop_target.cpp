#include "drop_target.h"

#include <string>
#include <vector>

#include "gobject_ptr.h"

namespace tovanel {
namespace {

// Run in the page: the drop's facts go in as the function's arguments, never as script text.
constexpr const char* kTellPage =
    "dispatchEvent(new CustomEvent('tovanel-drop', { detail: { x, y, name, size, count, token } "
    "}));";

void ignoreResult(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);  // a page that is reloading misses the drop, as it would anyway
}

}  // namespace

DropTarget::DropTarget(WebKitWebView* view, DroppedFiles& files)
    : view_(GTK_WIDGET(view)),
      files_(files),
      uriList_(gdk_atom_intern_static_string("text/uri-list")) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // The engine is already a drag destination for address lists; make sure, without replacing
  // its other targets.
  if (GtkTargetList* targets = gtk_drag_dest_get_target_list(view_)) {
    guint info = 0;
    if (!gtk_target_list_find(targets, uriList_, &info))
      gtk_target_list_add_uri_targets(targets, 0);
  }
  // Connected before the engine's own handlers run (they run last), so a file drop stops here.
  g_signal_connect(view_, "drag-drop", G_CALLBACK(dropped), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(received), this);
}

DropTarget::~DropTarget() {
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

gboolean DropTarget::dropped(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                             gpointer self) {
  auto* me = static_cast<DropTarget*>(self);
  bool offersAddresses = false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == me->uriList_) offersAddresses = true;
  }
  if (!offersAddresses) return FALSE;  // text and the like: the page's own drag-and-drop
  me->awaiting_ = context;
  gtk_drag_get_data(widget, context, me->uriList_, time);
  return TRUE;
}

void DropTarget::received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                          GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* me = static_cast<DropTarget*>(self);
  if (context != me->awaiting_) return;  // data the engine asked for while the drag moved
  me->awaiting_ = nullptr;
  g_signal_stop_emission_by_name(widget, "drag-data-received");

  std::vector<GObjectPtr<GFile>> local;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      GObjectPtr<GFile> file(g_file_new_for_uri(*u));
      if (g_file_is_native(file.get())) local.push_back(std::move(file));
    }
    g_strfreev(uris);
  }
  // Addresses without a local file (a link from a browser) do nothing, as on the page before.
  gtk_drag_finish(context, !local.empty(), FALSE, time);
  if (!local.empty()) {
    me->tellPage(local.front().get(), static_cast<int>(local.size()), x, y);
  }
}

void DropTarget::tellPage(GFile* file, int count, double x, double y) {
  if (!view_) return;
  GCharPtr path(g_file_get_path(file));
  if (!path) return;
  GCharPtr base(g_file_get_basename(file));
  GCharPtr shownBase(g_filename_display_name(base ? base.get() : ""));
  std::string name = shownBase.get();
  // The size as the drop found it; -1 when the file cannot be looked at (the read then says why).
  double size = -1;
  GObjectPtr<GFileInfo> info(g_file_query_info(
      file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info) {
    size = static_cast<double>(g_file_info_get_size(info.get()));
    if (const char* shown = g_file_info_get_display_name(info.get())) name = shown;
  }
  const std::string token = files_.grant(path.get());

  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(x));
  g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(y));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&args, "{sv}", "size", g_variant_new_double(size));
  g_variant_builder_add(&args, "{sv}", "count", g_variant_new_int32(count));
  g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(token.c_str()));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_), kTellPage, -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, ignoreResult, nullptr);
}

}  // namespace tovanel

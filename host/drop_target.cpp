#include "drop_target.h"

#include <string>
#include <vector>

#include "gobject_ptr.h"

namespace tovanel {
DropTarget::DropTarget(WebKitWebView* view, FileIntake& intake)
    : view_(GTK_WIDGET(view)),
      intake_(intake),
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

  std::vector<std::string> local;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      GObjectPtr<GFile> file(g_file_new_for_uri(*u));
      if (!g_file_is_native(file.get())) continue;
      if (GCharPtr path{g_file_get_path(file.get())}) local.emplace_back(path.get());
    }
    g_strfreev(uris);
  }
  // Addresses without a local file (a link from a browser) do nothing, as on the page before.
  gtk_drag_finish(context, !local.empty(), FALSE, time);
  if (!local.empty()) me->intake_.give(std::move(local), DropPoint{double(x), double(y)});
}

}  // namespace tovanel

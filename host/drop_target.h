// Takes file drops on the web view and hands them to the page narrowly.
//
// Why the host takes part at all: the web engine no longer gives a page the files of a real drop
// (dataTransfer.files stays empty since its fix for CVE-2025-13947), so the page alone could
// never analyse a dropped file. The host takes only drops that carry a list of addresses; text
// and everything else still reach the page as ordinary drag-and-drop. For a drop of local files
// it grants the first one (the card analyses only that) and tells the page where the drop
// landed, the file's name and size and the token that reads it; what the drop means at that
// point is the page's decision.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "dropped_files.h"

namespace tovanel {

class DropTarget {
 public:
  DropTarget(WebKitWebView* view, DroppedFiles& files);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

 private:
  static gboolean dropped(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                       guint time, gpointer self);
  void tellPage(GFile* file, int count, double x, double y);

  GtkWidget* view_;  // weak: cleared when the view goes
  DroppedFiles& files_;
  GdkDragContext* awaiting_ = nullptr;  // the drop whose address list was asked for
  GdkAtom uriList_;
};

}  // namespace tovanel

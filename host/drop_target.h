// Takes file drops on the web view and hands them to the page narrowly.
//
// Why the host takes part at all: the web engine no longer gives a page the files of a real drop
// (dataTransfer.files stays empty since its fix for CVE-2025-13947), so the page alone could
// never analyse a dropped file. The host takes only drops that carry a list of addresses; text
// and everything else still reach the page as ordinary drag-and-drop. The local files and
// folders of a drop go to the intake (file_intake.h), which grants every audio file and tells
// the page where the drop landed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "file_intake.h"

namespace tovanel {

class DropTarget {
 public:
  DropTarget(WebKitWebView* view, FileIntake& intake);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

 private:
  static gboolean dropped(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                       guint time, gpointer self);

  GtkWidget* view_;  // weak: cleared when the view goes
  FileIntake& intake_;
  GdkDragContext* awaiting_ = nullptr;  // the drop whose address list was asked for
  GdkAtom uriList_;
};

}  // namespace tovanel

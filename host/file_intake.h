// Takes the files the user gives the window (a drop on the page, or names on the command line
// and "Open with"), walks folders on a worker thread, grants every file and tells the page.
//
// The page hears of them with a "tovanel-drop" event: where a drop landed (x, y; -1 for files
// opened), and per file its name, size and the token that reads it, plus notes on what was not
// taken (empty or unreadable folders, links back up a tree, files past the crate's limit). What
// the files mean at that point is the page's decision; it ends each grant when the row goes.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "dropped_files.h"
#include "gobject_ptr.h"

namespace tovanel {

struct DropPoint {
  double x, y;
};

class FileIntake {
 public:
  FileIntake(WebKitWebView* view, DroppedFiles& files);
  ~FileIntake();
  FileIntake(const FileIntake&) = delete;
  FileIntake& operator=(const FileIntake&) = delete;

  // `at` is where a drop landed; nothing for files opened from the command line.
  void give(std::vector<std::string> paths, std::optional<DropPoint> at);
  // The page listens from now on: what came before it did is handed over.
  void pageReady();
  // The page is loading afresh: the tokens it held are gone with it.
  void pageGone();

 private:
  static void walked(GObject*, GAsyncResult* result, gpointer self);
  void tellPage(GVariant* args);  // takes a floating reference

  GtkWidget* view_;  // weak: cleared when the view goes
  DroppedFiles& files_;
  GObjectPtr<GCancellable> cancel_;
  bool ready_ = false;
  std::vector<GVariant*> waiting_;  // owned: for the page once it listens
};

}  // namespace tovanel

// The one way the page asks the host for something: a WebKit script message handler named
// "tovanel" with a fixed table of requests (page_requests.h), each checked here before the host
// acts. The page posts { request, ... } and gets a promise of the answer; a refused request
// rejects it with the reason.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "dropped_files.h"
#include "file_intake.h"
#include "gobject_ptr.h"

namespace tovanel {

class PageChannel {
 public:
  // Where a save goes instead of asking the user: the path for the offered name, or empty
  // for a cancelled save (tests only; the user's dialog when not set).
  using SaveTo = std::function<std::string(const std::string& name)>;

  PageChannel(WebKitUserContentManager* content, GtkWindow* parent, DroppedFiles& files,
              FileIntake& intake, SaveTo saveTo = {});
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  void setParent(GtkWindow* parent) { parent_ = parent; }

 private:
  static gboolean received(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self);
  void saveText(JSCValue* message, WebKitScriptMessageReply* reply);
  void writeTags(JSCValue* message, WebKitScriptMessageReply* reply);
  void exportBeats(JSCValue* message, WebKitScriptMessageReply* reply);
  // Saves `bytes` where the user chooses in the save dialog (or where saveTo says), offering
  // `name`; answers "saved" or "cancelled", or the reason the file could not be written.
  void saveBytes(JSCValue* message, WebKitScriptMessageReply* reply, std::string bytes,
                 const std::string& name);
  static void tagsWritten(GObject*, GAsyncResult* result, gpointer self);

  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GCancellable> cancel_;
  GtkWindow* parent_;
  DroppedFiles& files_;
  FileIntake& intake_;
  SaveTo saveTo_;
};

}  // namespace tovanel

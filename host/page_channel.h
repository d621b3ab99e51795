// The one way the page asks the host for something: a WebKit script message handler named
// "tovanel" with a fixed table of requests (page_requests.h), each checked here before the host
// acts. The page posts { request, ... } and gets a promise of the answer; a refused request
// rejects it with the reason.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "dropped_files.h"
#include "file_intake.h"
#include "gobject_ptr.h"

namespace tovanel {

class PageChannel {
 public:
  PageChannel(WebKitUserContentManager* content, GtkWindow* parent, DroppedFiles& files,
              FileIntake& intake);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  void setParent(GtkWindow* parent) { parent_ = parent; }

 private:
  static gboolean received(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self);
  void saveText(JSCValue* message, WebKitScriptMessageReply* reply);
  void writeTags(JSCValue* message, WebKitScriptMessageReply* reply);
  static void tagsWritten(GObject*, GAsyncResult* result, gpointer self);

  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GCancellable> cancel_;
  GtkWindow* parent_;
  DroppedFiles& files_;
  FileIntake& intake_;
};

}  // namespace tovanel

// The one window: a GtkWindow holding one WebKitWebView that shows the compiled-in page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_identity.h"
#include "crash_budget.h"
#include "drop_target.h"
#include "dropped_files.h"
#include "file_intake.h"
#include "gobject_ptr.h"
#include "page_address.h"
#include "page_channel.h"

namespace tovanel {

struct WindowOptions {
  std::string dataDir;   // persistent web storage (localStorage)
  std::string cacheDir;  // the engine's caches
  // Script run in the top frame at document start, before the page's own scripts (tests only).
  std::string documentStartScript;
  // Called with the web context before the page loads, to add schemes (tests only).
  std::function<void(WebKitWebContext*)> registerExtraSchemes;
  // Hands an http(s) address to the desktop's browser.
  std::function<void(const std::string& uri)> openExternal;
  std::function<void()> onClosed;
  // Where a save goes instead of the user's save dialog (tests only).
  PageChannel::SaveTo saveTo;
};

class MainWindow {
 public:
  MainWindow(const WindowSettings& settings, WindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Points the view at the page and shows the window.
  void show();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // True while the window shows the "page keeps stopping" message instead of the page.
  bool pageStopped() const;
  // Adds files and folders to the crate, as "Open with" and the command line give them.
  void open(std::vector<std::string> paths);

 private:
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                               gpointer self);
  static GtkWidget* createView(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void keepZoom(WebKitWebView*, GParamSpec*, gpointer);
  static void windowDestroyed(GtkWidget*, gpointer self);
  static void webProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void retryClicked(GtkButton*, gpointer self);
  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  void handOff(const char* uri);
  void loadPage();
  GtkWidget* buildStoppedMessage();

  WindowOptions options_;
  DroppedFiles drops_;  // outlives the context that serves it
  GObjectPtr<WebKitWebContext> context_;
  GtkWindow* window_ = nullptr;    // owned by GTK's toplevel list; destroyed in the destructor
  GtkStack* pages_ = nullptr;      // child of window_: the view, or the stopped message
  WebKitWebView* view_ = nullptr;  // child of pages_
  CrashBudget crashes_;
  PageEnding lastEnding_ = PageEnding::none;
  std::uint64_t memoryBytes_ = 0;  // physical memory and swap, as the system reports them
  std::unique_ptr<FileIntake> intake_;
  std::unique_ptr<PageChannel> channel_;
  std::unique_ptr<DropTarget> dropTarget_;
};

// The window icon, decoded from the compiled-in PNG.
GObjectPtr<GdkPixbuf> loadWindowIcon();

}  // namespace tovanel

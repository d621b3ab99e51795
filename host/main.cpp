// Tovanel Calculator: one window showing the compiled-in page, one instance per user.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_identity.h"
#include "gobject_ptr.h"
#include "main_window.h"

namespace {

using tovanel::GCharPtr;
using tovanel::GObjectPtr;

void openInBrowser(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", uri.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
  }
}

struct Instance {
  GtkApplication* app = nullptr;
  std::unique_ptr<tovanel::MainWindow> window;
  std::vector<guint> watches;
  std::exception_ptr failure;  // from building the window, raised again once the loop is left
};

gboolean closeWindow(gpointer data) {
  auto* instance = static_cast<Instance*>(data);
  if (instance->window && instance->window->window()) {
    gtk_window_close(instance->window->window());
  } else {
    g_application_quit(G_APPLICATION(instance->app));
  }
  return G_SOURCE_CONTINUE;
}

void openWindow(Instance& instance) {
  using namespace tovanel;
  const std::string package(kIdentity.packageName);
  WindowOptions options;
  options.dataDir = std::string(g_get_user_data_dir()) + "/" + package;
  options.cacheDir = std::string(g_get_user_cache_dir()) + "/" + package;
  options.openExternal = openInBrowser;
  instance.window = std::make_unique<MainWindow>(kMainWindow, std::move(options));
  // The application lives as long as its window.
  gtk_window_set_application(instance.window->window(), instance.app);
  // A session ending or Ctrl+C closes the window the ordinary way, so the web view shuts down
  // cleanly and keeps the settings written last.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    instance.watches.push_back(g_unix_signal_add(signal, closeWindow, &instance));
  }
  instance.window->show();
}

// The first launch opens the window; every later launch by the same user reaches this instance
// over the session bus instead, and its window comes to the front.
bool ensureWindow(Instance& instance) {
  if (instance.window) {
    if (GtkWindow* window = instance.window->window()) gtk_window_present(window);
    return instance.window->window() != nullptr;
  }
  try {
    openWindow(instance);
    return true;
  } catch (...) {
    instance.failure = std::current_exception();
    g_application_quit(G_APPLICATION(instance.app));
    return false;
  }
}

void activate(GApplication*, gpointer data) { ensureWindow(*static_cast<Instance*>(data)); }

// Files named on the command line, or with "Open with", of this launch or a later one: they
// join the window's crate.
void openFiles(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto* instance = static_cast<Instance*>(data);
  if (!ensureWindow(*instance)) return;
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    if (GCharPtr path{g_file_get_path(files[i])}) paths.emplace_back(path.get());
  }
  instance->window->open(std::move(paths));
}

void run(int argc, char** argv) {
  using namespace tovanel;
  const std::string id(kIdentity.applicationId);
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(kIdentity.productName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");

  GObjectPtr<GtkApplication> app(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN));
  Instance instance;
  instance.app = app.get();
  g_signal_connect(app.get(), "activate", G_CALLBACK(activate), &instance);
  g_signal_connect(app.get(), "open", G_CALLBACK(openFiles), &instance);
  // The arguments are files: the running instance, if there is one, is handed them.
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  for (const guint watch : instance.watches) g_source_remove(watch);
  instance.window.reset();
  if (instance.failure) std::rethrow_exception(instance.failure);
  if (status != 0) throw std::runtime_error("the application could not start");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Tovanel Calculator: %s\n", e.what());
    return 1;
  }
  return 0;
}

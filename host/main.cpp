// Tovanel Calculator: one window showing the compiled-in page.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_identity.h"
#include "main_window.h"

namespace {

void openInBrowser(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", uri.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
  }
}

gboolean closeWindow(gpointer data) {
  auto* window = static_cast<tovanel::MainWindow*>(data);
  if (window->window()) {
    gtk_window_close(window->window());
  } else {
    gtk_main_quit();
  }
  return G_SOURCE_CONTINUE;
}

void run() {
  using namespace tovanel;
  g_set_prgname(std::string(kIdentity.applicationId).c_str());
  g_set_application_name(std::string(kIdentity.productName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");

  const std::string package(kIdentity.packageName);
  WindowOptions options;
  options.dataDir = std::string(g_get_user_data_dir()) + "/" + package;
  options.cacheDir = std::string(g_get_user_cache_dir()) + "/" + package;
  options.openExternal = openInBrowser;
  options.onClosed = [] { gtk_main_quit(); };

  MainWindow window(kMainWindow, std::move(options));
  // A session ending or Ctrl+C closes the window the ordinary way, so the web view shuts down
  // cleanly and keeps the settings written last.
  std::vector<guint> watches;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    watches.push_back(g_unix_signal_add(signal, closeWindow, &window));
  }
  window.show();
  gtk_main();
  for (const guint watch : watches) g_source_remove(watch);
}

}  // namespace

int main() {
  try {
    run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Tovanel Calculator: %s\n", e.what());
    return 1;
  }
  return 0;
}

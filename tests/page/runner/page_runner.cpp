// Page test runner: the host's own window and scheme, driven by tests/page/harness.mjs.
//
//   tovanel-page-runner --data-dir DIR [--setup FILE] [--size WIDTHxHEIGHT]
//
// --size opens the window at that size instead of the host's default (never below its minimum).
//
// Commands arrive on stdin, one per line: ID <TAB> COMMAND [<TAB> ARG]..., every ARG base64.
// Replies and events go to stdout as JSON lines prefixed with "@@tovanel " (anything else on
// stdout is the engine's own chatter):
//   {"event":"ready","ms":N}  {"event":"failed","error":"..."}
//   {"id":ID,"ok":true,"value":STRING-or-null}  {"id":ID,"ok":false,"error":"..."}
// Commands: eval SCRIPT ARGS-JSON | click X Y BUTTON | key NAME | clipboard | screenshot PATH |
//           wheel X Y up|down [ctrl] | resize WIDTH HEIGHT | external | quit |
//           crash (ends the web process; answers {"reloadMs":N} once the page is back, or
//           {"stopped":true} when the window shows its message instead) |
//           window-shot PATH (the whole window, with whatever it shows instead of the page) |
//           press LABEL (clicks the window's own button showing LABEL; answers as crash does)
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_identity.h"
#include "fixture_scheme.h"
#include "gobject_ptr.h"
#include "main_window.h"

namespace {

using tovanel::GCharPtr;
using tovanel::GErrorPtr;

struct Runner {
  std::unique_ptr<tovanel::MainWindow> window;
  std::string audioDir;
  std::vector<std::string> externalUris;
  gint64 startedUs = 0;
  bool ready = false;
  int reloadId = 0;  // the crash or press command waiting for the page to come back
  gint64 reloadFromUs = 0;
};
Runner runner;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void emit(const std::string& json) {
  std::fprintf(stdout, "@@tovanel %s\n", json.c_str());
  std::fflush(stdout);
}

void replyOk(int id, const std::optional<std::string>& value = std::nullopt) {
  emit("{\"id\":" + std::to_string(id) +
       ",\"ok\":true,\"value\":" + (value ? quoted(*value) : std::string("null")) + "}");
}

void replyError(int id, std::string_view error) {
  emit("{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" + quoted(error) + "}");
}

std::string decodeArg(const char* base64) {
  gsize size = 0;
  GCharPtr bytes(reinterpret_cast<gchar*>(g_base64_decode(base64, &size)));
  return {bytes.get(), size};
}

guint32 eventTime() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

// Input goes through GTK's own event dispatch, exactly as a device's events would, so the page
// sees trusted events that count as user gestures.
void sendPointer(GdkEventType type, double x, double y, guint button, guint state) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(runner.window->view()));
  GdkEvent* event = gdk_event_new(type);
  int rootX = 0, rootY = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY);
  if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(target));
    event->motion.time = eventTime();
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = rootX;
    event->motion.y_root = rootY;
    event->motion.state = state;
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.time = eventTime();
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = rootX;
    event->button.y_root = rootY;
    event->button.button = button;
    event->button.state = state;
  }
  gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void scroll(double x, double y, bool up, guint modifiers) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(runner.window->view()));
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  int rootX = 0, rootY = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY);
  event->scroll.window = GDK_WINDOW(g_object_ref(target));
  event->scroll.time = eventTime();
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.x_root = rootX;
  event->scroll.y_root = rootY;
  event->scroll.direction = up ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
  event->scroll.state = modifiers;
  gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void click(double x, double y, guint button) {
  const guint mask = button == 3   ? GDK_BUTTON3_MASK
                     : button == 2 ? GDK_BUTTON2_MASK
                                   : GDK_BUTTON1_MASK;
  sendPointer(GDK_MOTION_NOTIFY, x, y, 0, 0);
  sendPointer(GDK_BUTTON_PRESS, x, y, button, 0);
  sendPointer(GDK_BUTTON_RELEASE, x, y, button, mask);
}

// "space", "Return", "a", "Control+plus"; DOM names ("Enter", "ArrowUp", " ") are accepted too.
bool parseKey(const std::string& name, guint& keyval, guint& modifiers) {
  modifiers = 0;
  std::string rest = name;
  for (;;) {
    const auto plus = rest.find('+');
    if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
    const auto mod = rest.substr(0, plus);
    if (mod == "Control" || mod == "Ctrl")
      modifiers |= GDK_CONTROL_MASK;
    else if (mod == "Shift")
      modifiers |= GDK_SHIFT_MASK;
    else if (mod == "Alt")
      modifiers |= GDK_MOD1_MASK;
    else
      return false;
    rest = rest.substr(plus + 1);
  }
  static const std::pair<const char*, const char*> kDomNames[] = {
      {" ", "space"},          {"Space", "space"},
      {"Enter", "Return"},     {"ArrowUp", "Up"},
      {"ArrowDown", "Down"},   {"ArrowLeft", "Left"},
      {"ArrowRight", "Right"}, {"Backspace", "BackSpace"},
      {"Esc", "Escape"},       {"+", "plus"},
      {"-", "minus"},          {"=", "equal"}};
  for (const auto& [dom, gdk] : kDomNames) {
    if (rest == dom) rest = gdk;
  }
  keyval = gdk_keyval_from_name(rest.c_str());
  if (keyval == GDK_KEY_VoidSymbol && g_utf8_strlen(rest.c_str(), -1) == 1) {
    keyval = gdk_unicode_to_keyval(g_utf8_get_char(rest.c_str()));
  }
  return keyval != GDK_KEY_VoidSymbol && keyval != 0;
}

void sendKey(GdkEventType type, guint keyval, guint modifiers) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(runner.window->window()));
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.time = eventTime();
  event->key.keyval = keyval;
  event->key.state = modifiers;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Without a window manager nothing activates the window; tell GTK it has the focus.
void focusWindow() {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(runner.window->window()));
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(target));
  event->focus_change.in = TRUE;
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  gtk_widget_grab_focus(GTK_WIDGET(runner.window->view()));
}

void evalDone(GObject* view, GAsyncResult* result, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw);
  GErrorPtr error(raw);
  if (!value) return replyError(id, error ? error->message : "evaluation failed");
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    replyOk(id, std::string(text.get()));
  } else {
    replyOk(id);
  }
  g_object_unref(value);
}

void clipboardDone(GtkClipboard*, const gchar* text, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  if (text)
    replyOk(id, std::string(text));
  else
    replyOk(id);
}

// The visible native button that shows `label`, anywhere in the window.
GtkButton* findButton(GtkWidget* widget, const std::string& label) {
  if (!gtk_widget_is_visible(widget)) return nullptr;
  if (GTK_IS_BUTTON(widget)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    if (text && label == text) return GTK_BUTTON(widget);
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkButton* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) {
    found = findButton(GTK_WIDGET(c->data), label);
  }
  g_list_free(children);
  return found;
}

struct ShotRequest {
  int id;
  std::string path;
};

void snapshotDone(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShotRequest> shot(static_cast<ShotRequest*>(data));
  GError* raw = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
  GErrorPtr error(raw);
  if (!surface) return replyError(shot->id, error ? error->message : "snapshot failed");
  const auto status = cairo_surface_write_to_png(surface, shot->path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return replyError(shot->id, cairo_status_to_string(status));
  replyOk(shot->id);
}

void quit() {
  g_idle_add(
      [](gpointer) -> gboolean {
        runner.window.reset();
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void handleCommand(const std::string& line) {
  gchar** parts = g_strsplit(line.c_str(), "\t", -1);
  std::vector<std::string> fields;
  for (gchar** p = parts; *p; ++p) fields.emplace_back(*p);
  g_strfreev(parts);
  if (fields.size() < 2) return;
  const int id = std::atoi(fields[0].c_str());
  const std::string& command = fields[1];
  auto arg = [&](size_t i) {
    return i + 2 < fields.size() ? decodeArg(fields[i + 2].c_str()) : "";
  };
  auto* view = runner.window ? runner.window->view() : nullptr;
  if (!view && command != "quit") return replyError(id, "the window is closed");

  if (command == "eval") {
    const auto body = arg(0);
    const auto args = arg(1);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "__args", g_variant_new_string(args.c_str()));
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1,
                                                   g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, evalDone, GINT_TO_POINTER(id));
  } else if (command == "click") {
    click(g_ascii_strtod(arg(0).c_str(), nullptr), g_ascii_strtod(arg(1).c_str(), nullptr),
          static_cast<guint>(std::atoi(arg(2).c_str())));
    replyOk(id);
  } else if (command == "wheel") {
    const bool ctrl = arg(3) == "ctrl";
    scroll(g_ascii_strtod(arg(0).c_str(), nullptr), g_ascii_strtod(arg(1).c_str(), nullptr),
           arg(2) == "up", ctrl ? GDK_CONTROL_MASK : 0);
    replyOk(id);
  } else if (command == "key") {
    guint keyval = 0, modifiers = 0;
    if (!parseKey(arg(0), keyval, modifiers)) return replyError(id, "unknown key: " + arg(0));
    sendKey(GDK_KEY_PRESS, keyval, modifiers);
    sendKey(GDK_KEY_RELEASE, keyval, modifiers);
    replyOk(id);
  } else if (command == "clipboard") {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboardDone,
                               GINT_TO_POINTER(id));
  } else if (command == "screenshot") {
    auto shot = std::make_unique<ShotRequest>(ShotRequest{id, arg(0)});
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, snapshotDone, shot.release());
  } else if (command == "crash") {
    if (runner.reloadId) return replyError(id, "a reload is already under way");
    runner.reloadId = id;
    runner.reloadFromUs = g_get_monotonic_time();
    webkit_web_view_terminate_web_process(view);
  } else if (command == "press") {
    GtkButton* button = findButton(GTK_WIDGET(runner.window->window()), arg(0));
    if (!button) return replyError(id, "no button shows " + arg(0));
    runner.reloadId = id;
    runner.reloadFromUs = g_get_monotonic_time();
    gtk_button_clicked(button);
  } else if (command == "window-shot") {
    // Let a change of what the window shows reach the screen first.
    gtk_widget_queue_draw(GTK_WIDGET(runner.window->window()));
    for (int i = 0; i < 50 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(runner.window->window()));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(target, 0, 0, gdk_window_get_width(target),
                                                 gdk_window_get_height(target));
    if (!shot) return replyError(id, "cannot read the window");
    GError* raw = nullptr;
    const bool saved = gdk_pixbuf_save(shot, arg(0).c_str(), "png", &raw, nullptr);
    g_object_unref(shot);
    GErrorPtr error(raw);
    if (!saved) return replyError(id, error ? error->message : "cannot write the image");
    replyOk(id);
  } else if (command == "resize") {
    gtk_window_resize(runner.window->window(), std::atoi(arg(0).c_str()),
                      std::atoi(arg(1).c_str()));
    replyOk(id);
  } else if (command == "external") {
    std::string list = "[";
    for (const auto& uri : runner.externalUris) {
      if (list.size() > 1) list += ',';
      list += quoted(uri);
    }
    replyOk(id, list + "]");
  } else if (command == "open") {
    // Files given as "Open with" gives them: each granted by the host, with a token.
    std::vector<std::string> paths;
    for (std::size_t i = 2; i < fields.size(); ++i) paths.push_back(decodeArg(fields[i].c_str()));
    runner.window->open(std::move(paths));
    replyOk(id);
  } else if (command == "quit") {
    replyOk(id);
    quit();
  } else {
    replyError(id, "unknown command: " + command);
  }
}

gboolean readCommand(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* raw = nullptr;
  gsize length = 0;
  const auto status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
  GCharPtr line(raw);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    quit();  // the harness has gone
    return G_SOURCE_REMOVE;
  }
  if (line) {
    std::string text(line.get());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    handleCommand(text);
  }
  return G_SOURCE_CONTINUE;
}

// TOVANEL_PAGE_TIMING=1 writes the start-up phases to stderr, in ms since the runner started.
void phase(const char* name) {
  static const bool on = g_getenv("TOVANEL_PAGE_TIMING") != nullptr;
  if (on)
    std::fprintf(stderr, "timing %s %.1f\n", name,
                 (g_get_monotonic_time() - runner.startedUs) / 1000.0);
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static const char* const kNames[] = {"load-started", "load-redirected", "load-committed",
                                       "load-finished"};
  phase(kNames[event]);
  if (event == WEBKIT_LOAD_FINISHED && runner.reloadId) {
    const double ms = (g_get_monotonic_time() - runner.reloadFromUs) / 1000.0;
    replyOk(std::exchange(runner.reloadId, 0), "{\"reloadMs\":" + std::to_string(ms) + "}");
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || runner.ready) return;
  runner.ready = true;
  focusWindow();
  const double ms = (g_get_monotonic_time() - runner.startedUs) / 1000.0;
  emit("{\"event\":\"ready\",\"ms\":" + std::to_string(ms) + "}");
}

gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (runner.ready) return FALSE;  // later refusals (navigations away) are the page's business
  emit("{\"event\":\"failed\",\"error\":" +
       quoted(std::string("cannot load ") + uri + ": " + error->message) + "}");
  return FALSE;
}

// Runs after the window's own handler, which has either started the reload or given up.
void webProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  if (!runner.reloadId) {
    emit("{\"event\":\"failed\",\"error\":\"the web process ended\"}");
  } else if (runner.window->pageStopped()) {
    replyOk(std::exchange(runner.reloadId, 0), "{\"stopped\":true}");
  }
}

// The right button must reach the page without a native menu grabbing the pointer.
gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return TRUE;
}

std::string readText(const std::string& path) {
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) {
    throw std::runtime_error("cannot read " + path);
  }
  GCharPtr owned(contents);
  return {contents, size};
}

}  // namespace

int main(int argc, char** argv) {
  runner.startedUs = g_get_monotonic_time();
  std::string dataDir, setupFile, size;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir")
      dataDir = argv[i + 1];
    else if (flag == "--setup")
      setupFile = argv[i + 1];
    else if (flag == "--size")
      size = argv[i + 1];
  }
  try {
    if (dataDir.empty())
      throw std::runtime_error(
          "usage: tovanel-page-runner --data-dir DIR [--setup FILE] [--size WIDTHxHEIGHT]");
    int width = 0, height = 0;
    if (!size.empty() &&
        (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0))
      throw std::runtime_error("--size wants WIDTHxHEIGHT, not " + size);
    g_set_prgname(std::string(tovanel::kIdentity.applicationId).c_str());
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    phase("gtk-ready");
    const char* audio = g_getenv("TOVANEL_AUDIO_DIR");
    runner.audioDir = audio && *audio ? audio : TOVANEL_DEFAULT_AUDIO_DIR;

    tovanel::WindowOptions options;
    options.dataDir = dataDir + "/data";
    options.cacheDir = dataDir + "/cache";
    if (!setupFile.empty()) options.documentStartScript = readText(setupFile);
    options.registerExtraSchemes = [](WebKitWebContext* context) {
      tovanel::testing::registerFixtureScheme(context, runner.audioDir);
    };
    options.openExternal = [](const std::string& uri) { runner.externalUris.push_back(uri); };
    options.onClosed = [] { gtk_main_quit(); };
    // Saves land in the profile's "saved" folder under the name the dialog would offer.
    options.saveTo = [dir = dataDir + "/saved"](const std::string& name) {
      g_mkdir_with_parents(dir.c_str(), 0700);
      return dir + "/" + name;
    };
    runner.window = std::make_unique<tovanel::MainWindow>(tovanel::kMainWindow, std::move(options));

    auto* view = runner.window->view();
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(webProcessGone), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(noContextMenu), nullptr);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readCommand,
                   nullptr);
    if (width > 0 && height > 0)
      gtk_window_set_default_size(runner.window->window(), width, height);
    phase("window-made");
    runner.window->show();
    phase("window-shown");
    gtk_main();
    g_io_channel_unref(input);
    runner.window.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Tovanel Calculator: %s\n", e.what());
    return 1;
  }
  return 0;
}

// A small GTK program that does with the pointer and keyboard what a user does: drags files (or
// text) from its own window onto another program's window with a real XDND drag, and copies the
// text another window shows (Ctrl+A, Ctrl+C) to read it from the clipboard. Input goes through
// the X server's test extension, so the receiving program sees ordinary pointer and key events.
//
//   tovanel-drag-source drag --window TITLE --at X,Y (--uri URI... | --text TEXT)
//                            [--remove PATH] [--until REGEX] [--timeout SECONDS]
//   tovanel-drag-source read --window TITLE [--until REGEX] [--timeout SECONDS]
//   tovanel-drag-source click --window TITLE --at X,Y
//   tovanel-drag-source type --window TITLE --text TEXT      (then Return)
//   tovanel-drag-source wheel --window TITLE --at X,Y --dir up|down|left|right [--count N]
//   tovanel-drag-source pan --window TITLE --at X,Y --to X,Y   (press, move there, release)
//   tovanel-drag-source dblclick --window TITLE --at X,Y
//
// X,Y are in the window's client area. --remove deletes PATH while the drag hovers, before the
// release (a file that vanishes on the way). --until copies the window's text until it matches
// REGEX. Output, one JSON-free line each: "released", "drop accepted|refused", then "matched MS"
// (milliseconds from the release, or from the start for read) or "timeout", then the last text
// copied, after a line "text:".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string command, window, text, remove, until;
  std::vector<std::string> uris;
  std::string dir = "up";
  int x = 0, y = 0, toX = 0, toY = 0, count = 1;
  double timeout = 30;
};

struct Run {
  Options options;
  Display* display = nullptr;
  GtkWidget* source = nullptr;
  Window target = 0;
  int fromX = 0, fromY = 0, toX = 0, toY = 0;
  int step = 0;
  gint64 releasedUs = 0;
  bool ended = false;
  bool failed = false;
  int status = 0;
};
Run run;

constexpr int kSteps = 40;

std::string windowName(Display* d, Window w) {
  std::string name;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return name;
}

// The largest viewable window titled `title` below `w` (GTK also maps tiny helper windows
// that carry the program's name).
void findWindows(Display* d, Window w, const std::string& title, Window& best, long& bestArea) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && windowName(d, w) == title &&
      static_cast<long>(a.width) * a.height > bestArea) {
    best = w;
    bestArea = static_cast<long>(a.width) * a.height;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) findWindows(d, children[i], title, best, bestArea);
  }
  if (children) XFree(children);
}

Window findWindow(Display* d, const std::string& title) {
  Window best = 0;
  long area = 100 * 100;  // anything smaller is not a window a user works in
  findWindows(d, DefaultRootWindow(d), title, best, area);
  return best;
}

Window waitForWindow(Display* d, const std::string& title, double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < end) {
    if (Window w = findWindow(d, title)) return w;
    g_usleep(100000);
  }
  return 0;
}

void key(Display* d, std::vector<KeySym> chord) {
  for (const KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  for (auto k = chord.rbegin(); k != chord.rend(); ++k) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
  }
  XFlush(d);
}

// Types plain ASCII text with the keys a keyboard has, Shift where the character needs it.
void typeText(Display* d, const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : text) {
    const KeySym sym = static_cast<unsigned char>(c);  // Latin-1 keysyms are the characters
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) continue;
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(d, code, 1, &perCode);
    const bool shifted = perCode > 0 && syms[0] != sym;
    XFree(syms);
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XFlush(d);
    g_usleep(40000);
  }
}

void activate(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XFlush(d);
}

// Selects everything the window shows and copies it; the clipboard's text, or "".
std::string copyText(Display* d, Window w) {
  activate(d, w);
  g_usleep(50000);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_clear(clipboard);
  key(d, {XK_Control_L, XK_a});
  key(d, {XK_Control_L, XK_c});
  g_usleep(80000);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Copies the window's text until it matches, or the time is up; prints the outcome.
void readUntil(gint64 fromUs) {
  GRegex* pattern =
      run.options.until.empty()
          ? nullptr
          : g_regex_new(run.options.until.c_str(), G_REGEX_MULTILINE, GRegexMatchFlags(0), nullptr);
  const gint64 end =
      g_get_monotonic_time() + static_cast<gint64>(run.options.timeout * G_USEC_PER_SEC);
  std::string text;
  bool matched = false;
  do {
    text = copyText(run.display, run.target);
    matched = !pattern || g_regex_match(pattern, text.c_str(), GRegexMatchFlags(0), nullptr);
    if (matched) break;
    g_usleep(100000);
  } while (g_get_monotonic_time() < end);
  if (matched) {
    std::printf("matched %lld\n", static_cast<long long>((g_get_monotonic_time() - fromUs) / 1000));
  } else {
    std::printf("timeout\n");
    run.status = 3;
  }
  std::printf("text:\n%s\n", text.c_str());
  std::fflush(stdout);
  if (pattern) g_regex_unref(pattern);
}

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 1) {
    std::vector<gchar*> uris;
    for (auto& u : run.options.uris) uris.push_back(u.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  } else if (!run.options.text.empty()) {
    gtk_selection_data_set_text(data, run.options.text.c_str(), -1);
  } else {
    std::string lines;
    for (auto& u : run.options.uris) lines += u + "\r\n";
    gtk_selection_data_set_text(data, lines.c_str(), -1);
  }
}

gboolean dragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  run.failed = true;
  return FALSE;
}

void dragEnded(GtkWidget*, GdkDragContext*, gpointer) { run.ended = true; }

gboolean afterDrop(gpointer) {
  std::printf("drop %s\n", run.failed ? "refused" : "accepted");
  std::fflush(stdout);
  if (!run.options.until.empty()) readUntil(run.releasedUs);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean waitDragEnd(gpointer) {
  if (!run.ended && g_get_monotonic_time() - run.releasedUs < 10 * G_USEC_PER_SEC) {
    return G_SOURCE_CONTINUE;
  }
  g_idle_add(afterDrop, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean release(gpointer) {
  if (!run.options.remove.empty()) std::remove(run.options.remove.c_str());
  XTestFakeButtonEvent(run.display, 1, False, CurrentTime);
  XFlush(run.display);
  run.releasedUs = g_get_monotonic_time();
  std::printf("released\n");
  std::fflush(stdout);
  g_timeout_add(20, waitDragEnd, nullptr);
  return G_SOURCE_REMOVE;
}

// One pointer step toward the target; the last steps wiggle on it so the receiver sees it hover.
gboolean move(gpointer) {
  ++run.step;
  int x = run.toX, y = run.toY;
  if (run.step <= kSteps) {
    x = run.fromX + (run.toX - run.fromX) * run.step / kSteps;
    y = run.fromY + (run.toY - run.fromY) * run.step / kSteps;
  } else {
    x += (run.step % 2) ? 1 : 0;
  }
  XTestFakeMotionEvent(run.display, -1, x, y, CurrentTime);
  XFlush(run.display);
  if (run.step < kSteps + 12) return G_SOURCE_CONTINUE;
  XTestFakeMotionEvent(run.display, -1, run.toX, run.toY, CurrentTime);
  XFlush(run.display);
  g_timeout_add(150, release, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean press(gpointer) {
  XTestFakeMotionEvent(run.display, -1, run.fromX, run.fromY, CurrentTime);
  XTestFakeButtonEvent(run.display, 1, True, CurrentTime);
  XFlush(run.display);
  g_timeout_add(25, move, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean begin(gpointer) {
  GdkWindow* w = gtk_widget_get_window(run.source);
  int ox = 0, oy = 0;
  gdk_window_get_origin(w, &ox, &oy);
  GtkAllocation a{};
  gtk_widget_get_allocation(run.source, &a);
  run.fromX = ox + a.x + a.width / 2;
  run.fromY = oy + a.y + a.height / 2;
  Window child = 0;
  XTranslateCoordinates(run.display, run.target, DefaultRootWindow(run.display), run.options.x,
                        run.options.y, &run.toX, &run.toY, &child);
  g_timeout_add(50, press, nullptr);
  return G_SOURCE_REMOVE;
}

void mapped(GtkWidget*, gpointer) { g_timeout_add(400, begin, nullptr); }

// Root coordinates of a point of the target's client area.
void rootPoint(int x, int y, int& rx, int& ry) {
  Window child = 0;
  XTranslateCoordinates(run.display, run.target, DefaultRootWindow(run.display), x, y, &rx, &ry,
                        &child);
}

void button(unsigned b, bool down) {
  XTestFakeButtonEvent(run.display, b, down ? True : False, CurrentTime);
  XSync(run.display, False);
}

void moveTo(int rx, int ry) {
  XTestFakeMotionEvent(run.display, -1, rx, ry, CurrentTime);
  XSync(run.display, False);
}

// The wheel, a pan (press, move, release) or a double click, as a hand does them. Ends with a
// round trip, so that nothing is left unread when this program exits.
bool pointer(const Options& o) {
  int x = 0, y = 0;
  rootPoint(o.x, o.y, x, y);
  moveTo(x - 2, y);
  g_usleep(60000);
  moveTo(x, y);
  g_usleep(150000);
  if (o.command == "wheel") {
    const unsigned b = o.dir == "up" ? 4 : o.dir == "down" ? 5 : o.dir == "left" ? 6 : 7;
    if (o.dir != "up" && o.dir != "down" && o.dir != "left" && o.dir != "right") return false;
    for (int i = 0; i < o.count; ++i) {
      button(b, true);
      button(b, false);
      g_usleep(60000);
    }
  } else if (o.command == "pan") {
    int tx = 0, ty = 0;
    rootPoint(o.toX, o.toY, tx, ty);
    button(1, true);
    g_usleep(80000);
    constexpr int kPanSteps = 20;
    for (int i = 1; i <= kPanSteps; ++i) {
      moveTo(x + (tx - x) * i / kPanSteps, y + (ty - y) * i / kPanSteps);
      g_usleep(15000);
    }
    g_usleep(80000);
    button(1, false);
  } else {
    for (int i = 0; i < 2; ++i) {
      button(1, true);
      g_usleep(30000);
      button(1, false);
      g_usleep(70000);
    }
  }
  g_usleep(100000);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: tovanel-drag-source drag|read --window TITLE [--at X,Y] [--uri URI]... "
               "[--text TEXT] [--remove PATH] [--until REGEX] [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return usage();
  Options& o = run.options;
  o.command = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--window")
      o.window = value;
    else if (flag == "--at")
      std::sscanf(value.c_str(), "%d,%d", &o.x, &o.y);
    else if (flag == "--uri")
      o.uris.push_back(value);
    else if (flag == "--text")
      o.text = value;
    else if (flag == "--remove")
      o.remove = value;
    else if (flag == "--until")
      o.until = value;
    else if (flag == "--timeout")
      o.timeout = std::atof(value.c_str());
    else if (flag == "--to")
      std::sscanf(value.c_str(), "%d,%d", &o.toX, &o.toY);
    else if (flag == "--dir")
      o.dir = value;
    else if (flag == "--count")
      o.count = std::atoi(value.c_str());
    else
      return usage();
  }
  const bool known = o.command == "drag" || o.command == "read" || o.command == "click" ||
                     o.command == "type" || o.command == "wheel" || o.command == "pan" ||
                     o.command == "dblclick";
  if (o.window.empty() || !known) return usage();
  run.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Windows come and go while the tree is read; a vanished one is skipped.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  run.target = waitForWindow(run.display, o.window, o.command == "type" ? o.timeout : 30);
  if (!run.target) {
    std::fprintf(stderr, "no window titled '%s'\n", o.window.c_str());
    return 1;
  }
  if (o.command == "read") {
    readUntil(g_get_monotonic_time());
    return run.status;
  }
  if (o.command == "click") {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(run.display, run.target, DefaultRootWindow(run.display), o.x, o.y, &x, &y,
                          &child);
    // As a hand does it: arrive, rest, press, release.
    XTestFakeMotionEvent(run.display, -1, x - 3, y - 3, CurrentTime);
    XFlush(run.display);
    g_usleep(100000);
    XTestFakeMotionEvent(run.display, -1, x, y, CurrentTime);
    XFlush(run.display);
    g_usleep(200000);
    XTestFakeButtonEvent(run.display, 1, True, CurrentTime);
    XSync(run.display, False);
    g_usleep(100000);
    // A round trip, not a flush: this program exits next, and a busy server that has not yet
    // read the release when the connection closes drops it, leaving the button held down: the
    // page never gets its click.
    XTestFakeButtonEvent(run.display, 1, False, CurrentTime);
    XSync(run.display, False);
    return 0;
  }
  if (o.command == "wheel" || o.command == "pan" || o.command == "dblclick") {
    return pointer(o) ? 0 : 2;
  }
  if (o.command == "type") {
    if (o.text.empty()) return usage();
    // As a hand does it, the path is typed once the chooser shows; a loaded machine may still be
    // setting up the chooser's location entry when the first keys come, so each try opens the
    // entry (Ctrl+L), selects what it holds and types the whole path over it.
    for (int attempt = 0; attempt < 3 && findWindow(run.display, o.window); ++attempt) {
      activate(run.display, run.target);
      g_usleep(300000);
      key(run.display, {XK_Control_L, XK_l});
      g_usleep(600000);
      key(run.display, {XK_Control_L, XK_a});
      typeText(run.display, o.text);
      XSync(run.display, False);
      // The first Return may only close a completion list; press it again while the window stays.
      for (int i = 0; i < 3 && findWindow(run.display, o.window); ++i) {
        g_usleep(800000);
        key(run.display, {XK_Return});
        XSync(run.display, False);
        g_usleep(700000);
      }
    }
    return findWindow(run.display, o.window) ? 1 : 0;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 140, 70);
  const int screen = DefaultScreen(run.display);
  gtk_window_move(GTK_WINDOW(window), DisplayWidth(run.display, screen) - 180,
                  DisplayHeight(run.display, screen) - 120);
  run.source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(run.source), gtk_label_new(o.text.empty() ? "files" : "text"));
  gtk_container_add(GTK_CONTAINER(window), run.source);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (o.text.empty())
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 1);
  gtk_target_list_add_text_targets(targets, 2);
  gtk_drag_source_set(run.source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(run.source, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(run.source, "drag-data-get", G_CALLBACK(dataGet), nullptr);
  g_signal_connect(run.source, "drag-failed", G_CALLBACK(dragFailed), nullptr);
  g_signal_connect(run.source, "drag-end", G_CALLBACK(dragEnded), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return run.status;
}

// One instance per user: a second launch hands over to the running one, whose window comes to
// the front, and exits 0. Runs the real executable on a private X server and session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "app_identity.h"
#include "gobject_ptr.h"

namespace tovanel {
namespace {

constexpr gint64 kWaitUs = 30 * G_USEC_PER_SEC;

// Runs the default main context until `done` or the time is up.
template <typename Done>
bool waitUntil(Done done, gint64 limitUs = kWaitUs) {
  const gint64 end = g_get_monotonic_time() + limitUs;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(20000);
  }
  return true;
}

GObjectPtr<GSubprocess> spawn(const std::vector<std::string>& argv, char** env,
                              GSubprocessFlags flags, int passFd = -1) {
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
  if (env) g_subprocess_launcher_set_environ(launcher.get(), env);
  if (passFd >= 0) g_subprocess_launcher_take_fd(launcher.get(), passFd, 3);
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GObjectPtr<GSubprocess> process(
      g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error));
  GErrorPtr owned(error);
  EXPECT_TRUE(process) << argv[0] << ": " << (error ? error->message : "");
  return process;
}

bool exited(GSubprocess* p) {
  // Reaps the child if it has ended; the wait below only looks.
  g_main_context_iteration(nullptr, FALSE);
  return g_subprocess_get_identifier(p) == nullptr;
}

// The X server's own pick of a free display, read from -displayfd.
std::string startXvfb(GObjectPtr<GSubprocess>& server) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
                 nullptr, G_SUBPROCESS_FLAGS_STDERR_SILENCE, fds[1]);
  std::string number;
  char c = 0;
  while (server && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

std::string startBus(GObjectPtr<GSubprocess>& bus) {
  bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address"}, nullptr,
              static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                            G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  if (!bus) return {};
  GObjectPtr<GDataInputStream> out(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus.get())));
  GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
  return line ? line.get() : "";
}

// The top-level windows of process `pid`, bottom to top as the server stacks them.
std::vector<Window> windowsOf(Display* display, long pid) {
  std::vector<Window> found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && *reinterpret_cast<long*>(data) == pid) {
      found.push_back(children[i]);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// Position of `window` in the stacking order of the root's children (higher is in front).
std::optional<unsigned> stackPosition(Display* display, Window window) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<unsigned> position;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == window) position = i;
    }
  }
  if (children) XFree(children);
  return position;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.reset(g_dir_make_tmp("tovanel-instance-XXXXXX", nullptr));
    ASSERT_TRUE(home_);
    display_ = startXvfb(xserver_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    busAddress_ = startBus(bus_);
    ASSERT_FALSE(busAddress_.empty()) << "dbus-daemon did not start";

    env_ = g_get_environ();
    const std::string home = home_.get();
    env_ = g_environ_setenv(env_, "DISPLAY", display_.c_str(), TRUE);
    env_ = g_environ_setenv(env_, "GDK_BACKEND", "x11", TRUE);
    env_ = g_environ_setenv(env_, "DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), TRUE);
    env_ = g_environ_setenv(env_, "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    env_ = g_environ_setenv(env_, "XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
    env_ = g_environ_setenv(env_, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    env_ = g_environ_setenv(env_, "NO_AT_BRIDGE", "1", TRUE);  // no accessibility bus to start
    env_ = g_environ_unsetenv(env_, "WAYLAND_DISPLAY");

    display = XOpenDisplay(display_.c_str());
    ASSERT_NE(display, nullptr);
    // Windows come and go while the tree is read (GTK's own helpers); a vanished one is skipped
    // instead of ending the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  void TearDown() override {
    if (display) XCloseDisplay(display);
    for (auto* p : {bus_.get(), xserver_.get()}) {
      if (p) g_subprocess_force_exit(p);
    }
    g_strfreev(env_);
    if (home_) {
      GObjectPtr<GSubprocess> rm(
          g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "rm", "-rf", home_.get(), nullptr));
      if (rm) g_subprocess_wait(rm.get(), nullptr, nullptr);
    }
  }

  GObjectPtr<GSubprocess> launch() {
    return spawn({TOVANEL_APP_EXE}, env_, G_SUBPROCESS_FLAGS_NONE);
  }

  bool nameOwned() {
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!connection) return false;
    const std::string id(kIdentity.applicationId);
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  Display* display = nullptr;

 private:
  GCharPtr home_;
  std::string display_, busAddress_;
  GObjectPtr<GSubprocess> xserver_, bus_;
  char** env_ = nullptr;
};

long pidOf(GSubprocess* p) {
  const char* id = g_subprocess_get_identifier(p);
  return id ? std::stol(id) : 0;
}

TEST_F(SingleInstance, SecondLaunchBringsTheRunningWindowForwardAndExits) {
  auto first = launch();
  ASSERT_TRUE(first);
  const long firstPid = pidOf(first.get());
  std::vector<Window> windows;
  ASSERT_TRUE(waitUntil([&] {
    windows = windowsOf(display, firstPid);
    return !windows.empty() && nameOwned();
  })) << "the first instance never showed its window or took its name on the bus";
  ASSERT_EQ(windows.size(), 1u);
  const Window appWindow = windows.front();

  // Another window covers it, as if the user had gone on working elsewhere.
  Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 900, 0, 0, 0);
  XMapRaised(display, other);
  XSync(display, False);
  ASSERT_GT(stackPosition(display, other), stackPosition(display, appWindow));

  auto second = launch();
  ASSERT_TRUE(second);
  const long secondPid = pidOf(second.get());
  ASSERT_TRUE(waitUntil([&] { return exited(second.get()); })) << "the second launch did not exit";
  EXPECT_TRUE(g_subprocess_get_if_exited(second.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(second.get()), 0);
  EXPECT_TRUE(windowsOf(display, secondPid).empty());

  EXPECT_TRUE(
      waitUntil([&] { return stackPosition(display, appWindow) > stackPosition(display, other); },
                5 * G_USEC_PER_SEC))
      << "the running window was not brought to the front";
  EXPECT_FALSE(exited(first.get())) << "the running instance ended";
  EXPECT_EQ(windowsOf(display, firstPid).size(), 1u);

  // It still ends the ordinary way.
  g_subprocess_send_signal(first.get(), SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return exited(first.get()); }));
  EXPECT_EQ(g_subprocess_get_exit_status(first.get()), 0);
  XDestroyWindow(display, other);
}

}  // namespace
}  // namespace tovanel

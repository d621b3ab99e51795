#include "main_window.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "audio_chooser.h"
#include "page_scheme.h"

extern const unsigned char tovanel_icon_png[];
extern const std::size_t tovanel_icon_png_size;

namespace tovanel {
namespace {

GdkRGBA toGdk(Rgba8 c) { return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

bool isWebAddress(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);
  return scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
}

void paintWindowBackground(GtkWidget* window, Rgba8 c) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  GCharPtr rule(g_strdup_printf("window { background-color: rgba(%d,%d,%d,%.3f); }", c.red, c.green,
                                c.blue, c.alpha / 255.0));
  gtk_css_provider_load_from_data(css.get(), rule.get(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Window managers pick the size they show; X also limits the size of one property, so the
// smaller renderings come first and the full one last.
void setWindowIcon(GtkWindow* window) {
  const auto icon = loadWindowIcon();
  std::vector<GObjectPtr<GdkPixbuf>> sizes;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    sizes.emplace_back(gdk_pixbuf_scale_simple(icon.get(), size, size, GDK_INTERP_BILINEAR));
  }
  GList* list = nullptr;
  for (const auto& pixbuf : sizes) list = g_list_append(list, pixbuf.get());
  list = g_list_append(list, icon.get());
  gtk_window_set_icon_list(window, list);  // takes its own references
  g_list_free(list);
}

// The program writes nothing but its settings and the clipboard: no downloads, and no menu
// entries that would start one or send the view elsewhere.
bool offeredInMenu(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return false;
    default:
      return true;
  }
}

gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (!offeredInMenu(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return FALSE;  // show what is left (an empty menu is not shown)
}

void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// What the page could ever use before the system runs out: physical memory and swap.
std::uint64_t systemMemoryBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

PageEnding endingOf(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageEnding::outOfMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageEnding::ended;
    default:
      return PageEnding::crashed;
  }
}

constexpr const char* kStoppedTitle = "The page keeps stopping";
constexpr const char* kStoppedText =
    "The page stopped three times within a minute, so it was not loaded again. Your settings "
    "are saved.\n\n"
    "The likely cause is an audio file too long to decode in the memory this computer has. The "
    "command-line tool tovanel-bpm analyses long files without loading them whole.\n\n"
    "You can load the page again, or close the window.";

// The window's own colours, not the desktop theme's: the message sits on the page's base colour.
void paintMessage(GtkWidget* widget, Rgba8 background) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  GCharPtr rule(
      g_strdup_printf(".stopped { background-color: rgb(%d,%d,%d); color: #26221c; } "
                      ".stopped .title { font-size: 150%%; font-weight: bold; }",
                      background.red, background.green, background.blue));
  gtk_css_provider_load_from_data(css.get(), rule.get(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget),
                                            GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GObjectPtr<GdkPixbuf> loadWindowIcon() {
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(tovanel_icon_png, tovanel_icon_png_size, nullptr));
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error));
  if (!icon) {
    const std::string reason = error ? error->message : "unknown image error";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot load the window icon: " + reason);
  }
  return icon;
}

MainWindow::MainWindow(const WindowSettings& settings, WindowOptions options)
    : options_(std::move(options)), memoryBytes_(systemMemoryBytes()) {
  GObjectPtr<WebKitWebsiteDataManager> storage(
      webkit_website_data_manager_new("base-data-directory", options_.dataDir.c_str(),
                                      "base-cache-directory", options_.cacheDir.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(storage.get()));
  registerPageScheme(context_.get(), &drops_);
  if (options_.registerExtraSchemes) options_.registerExtraSchemes(context_.get());
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(refuseDownload), nullptr);

  GObjectPtr<WebKitSettings> web(webkit_settings_new());
  webkit_settings_set_enable_javascript(web.get(), TRUE);
  webkit_settings_set_enable_developer_extras(web.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(web.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(web.get(), FALSE);
  // The page is text, tables and small drawings: painted without GPU compositing it loses
  // nothing it uses, and its first screen comes sooner (no GL context and no layers to upload;
  // with a software GL renderer, about a second sooner).
  webkit_settings_set_hardware_acceleration_policy(web.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (!options_.documentStartScript.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        options_.documentStartScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  // Sound may start from the page's own clicks and timers without a further gesture.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), std::string(settings.name).c_str());
  gtk_window_set_role(window_, std::string(settings.name).c_str());
  gtk_window_set_title(window_, std::string(settings.title).c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.minWidth;
  limits.min_height = settings.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  setWindowIcon(window_);
  paintWindowBackground(GTK_WIDGET(window_), settings.background);
  g_signal_connect(window_, "destroy", G_CALLBACK(windowDestroyed), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "settings", web.get(), "user-content-manager", content.get(),
                                       "website-policies", policies.get(), nullptr));
  const GdkRGBA background = toGdk(settings.background);
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(createView), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(keepZoom), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(webProcessEnded), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
  intake_ = std::make_unique<FileIntake>(view_, drops_);
  channel_ =
      std::make_unique<PageChannel>(content.get(), window_, drops_, *intake_, options_.saveTo);
  dropTarget_ = std::make_unique<DropTarget>(view_, *intake_);
  offerAudioChooser(view_);

  pages_ = GTK_STACK(gtk_stack_new());
  gtk_stack_add_named(pages_, GTK_WIDGET(view_), "page");
  GtkWidget* stopped = buildStoppedMessage();
  gtk_stack_add_named(pages_, stopped, "stopped");
  paintMessage(stopped, settings.background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(pages_));
}

GtkWidget* MainWindow::buildStoppedMessage() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "stopped");
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(column, TRUE);

  GtkWidget* title = gtk_label_new(kStoppedTitle);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
  GtkWidget* text = gtk_label_new(kStoppedText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 64);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  GtkWidget* retry = gtk_button_new_with_label("Load the page again");
  gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
  g_signal_connect(retry, "clicked", G_CALLBACK(retryClicked), this);

  gtk_box_pack_start(GTK_BOX(column), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), retry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), column, TRUE, TRUE, 0);
  return box;
}

MainWindow::~MainWindow() {
  dropTarget_.reset();
  channel_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::show() {
  loadPage();
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_stack_set_visible_child(pages_, GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool MainWindow::pageStopped() const {
  return pages_ && gtk_stack_get_visible_child(pages_) != GTK_WIDGET(view_);
}

void MainWindow::open(std::vector<std::string> paths) {
  intake_->give(std::move(paths), std::nullopt);
}

// A page loading afresh holds none of the tokens the one before it held.
void MainWindow::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(self)->intake_->pageGone();
}

void MainWindow::loadPage() {
  webkit_web_view_load_uri(view_, pageAddress(lastEnding_, memoryBytes_).c_str());
}

// The window outlives its page: a page whose process ended is loaded again in a fresh one, and
// tells the user why; its settings come back from storage, where every change was written.
void MainWindow::webProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  if (!me->view_) return;
  me->intake_->pageGone();
  me->lastEnding_ = endingOf(reason);
  if (me->crashes_.allowReload(CrashBudget::Clock::now())) {
    me->loadPage();
  } else {
    gtk_stack_set_visible_child_name(me->pages_, "stopped");
  }
}

void MainWindow::retryClicked(GtkButton*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  gtk_stack_set_visible_child(me->pages_, GTK_WIDGET(me->view_));
  me->loadPage();
  gtk_widget_grab_focus(GTK_WIDGET(me->view_));
}

gboolean MainWindow::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's default
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    static_cast<MainWindow*>(self)->handOff(uri);
    webkit_policy_decision_ignore(decision);
  } else if (isOwnPage(uri ? uri : "")) {  // only the page itself may be shown in the view
    webkit_policy_decision_use(decision);
  } else {
    // A dropped file the page did not take, a stray link: the view stays on the page.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* MainWindow::createView(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // never a second view; addresses were handed off when the action was decided
}

void MainWindow::keepZoom(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void MainWindow::windowDestroyed(GtkWidget*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  me->window_ = nullptr;
  me->pages_ = nullptr;
  me->view_ = nullptr;
  if (me->channel_) me->channel_->setParent(nullptr);
  if (me->options_.onClosed) me->options_.onClosed();
}

void MainWindow::handOff(const char* uri) {
  if (!uri || !isWebAddress(uri) || !options_.openExternal) return;
  options_.openExternal(uri);
}

}  // namespace tovanel

/*
 * Builds one GTK window around a WebKit view, serves the interface's files to it over a custom URI
 * scheme, and carries text frames between the page and the dispatcher. A call frame enters through
 * the script-message handler and goes to the dispatcher; its reply is posted with RunOnMain and
 * handed to the page by DeliverFrame, and event frames take that same way back through the sink.
 * Posted work refers to the shared Impl weakly, so it is dropped once the window has been torn
 * down. Before Create there is no Impl, and the window methods then do nothing.
 */
#include "platform/window/native_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "core/base/log.h"
#include "platform/icon/icon.h"

namespace norvessa::platform {

// State shared by the methods, the signal handlers and the posted work. NativeWindow holds the one
// lasting strong reference; a null `window` means there is nothing to act on.
struct NativeWindow::Impl {
  NativeWindow* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Latch that keeps on_document_ready to a single call, since load-changed reports the end of
  // every load.
  bool document_ready_seen = false;
};

namespace {

using ImplPtr = std::weak_ptr<NativeWindow::Impl>;

// GLib hands a callback a single pointer, so the target and the work travel together in one heap
// object.
struct Posted {
  ImplPtr impl;
  std::function<void(NativeWindow::Impl&)> work;
};

// Runs `work` on the GTK main loop, or not at all once the window is gone.
void RunOnMain(ImplPtr impl, std::function<void(NativeWindow::Impl&)> work) {
  // GLib owns this from here: the destroy notify deletes it after the callback has run. If the
  // calling thread already owns the default context, the work runs before this function returns;
  // while another thread's loop owns it, the work is queued there.
  auto* posted = new Posted{std::move(impl), std::move(work)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        // The lock keeps Impl alive while the work runs. The window test is needed as well,
        // because the destructor clears that field before Impl itself goes, and a Create that
        // failed early never set it.
        if (auto impl = p->impl.lock(); impl && impl->window != nullptr) p->work(*impl);
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

// Hands one reply or event frame to the page.
void DeliverFrame(NativeWindow::Impl& impl, const std::string& frame) {
  // A JSON string is a valid script literal; ASCII-only so no line separator slips in.
  std::string script = "window.__norvessaReceive && window.__norvessaReceive(" +
                       Json(frame).dump(-1, ' ', true) + ")";
  // The page receives the frame as text, not as an object: {"id":1} is passed as the literal
  // "{\"id\":1}". A frame that comes before the page has defined its receiver is dropped by the &&
  // guard. No callback is given, so a script error is not reported here.
  webkit_web_view_evaluate_javascript(impl.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool IsInterfaceUri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  return u.starts_with(kInterfaceOrigin) &&
         (u.size() == kInterfaceOrigin.size() || u[kInterfaceOrigin.size()] == '/');
}

// Answers one request of the scheme. Leading slashes are cut before the lookup, so
// "/assets/app.js" is asked for as "assets/app.js".
void ServeInterface(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = *static_cast<const bridge::FileLookup*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // A path that names no file falls back to the start page, which lets the page's own routes be
  // loaded directly. The request fails only if there is no lookup function or the start page is
  // missing too.
  std::optional<bridge::InterfaceFile> file;
  if (files) {
    file = files(path);
    if (!file) file = files("index.html");
  }
  if (!file) {
    // The request does not take over the error, so it is freed here.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The embedded bytes live as long as the program, so the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  // The type of the file served: a route of the page answered with the start page is HTML.
  std::string type(bridge::ContentTypeFor(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own reference to the response, and the response to the stream; only the
  // local ones are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

// The program's own icon at every embedded size; the window manager picks the one it needs.
void SetProgramIcon(GtkWindow* window) {
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    auto png = IconPng(size);
    if (!png) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return;
    const auto* bytes = reinterpret_cast<const guchar*>(png->data());
    if (gdk_pixbuf_loader_write(loader, bytes, png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the pixbuf it returns, so the list takes its own reference before the
      // loader is released.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        icons = g_list_append(icons, g_object_ref(pixbuf));
      }
    } else {
      // A loader must be closed before its last reference goes, also when decoding failed. That
      // size is then left out and the others are still tried.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (icons == nullptr) return;
  gtk_window_set_icon_list(window, icons);
  // The window took its own references to the icons, so both the list and the references gathered
  // above are released.
  g_list_free_full(icons, g_object_unref);
}

// The scheme belongs to the process's one web context, so it is registered once.
void RegisterScheme(const bridge::FileLookup* files) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  std::string scheme(kInterfaceScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), ServeInterface,
                                         const_cast<bridge::FileLookup*>(files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure, the scheme's content does not count as mixed content; marked CORS-enabled, it
  // may be the target of cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace

NativeWindow::NativeWindow(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events,
                           WindowOptions options)
    : dispatcher_(dispatcher), events_(events), options_(std::move(options)) {}

NativeWindow::~NativeWindow() {
  // The sink goes first, so the emitter, which outlives the window, stops posting frames to it.
  events_.SetSink({});
  if (impl_ && impl_->window != nullptr) {
    GtkWidget* window = impl_->window;
    // Cleared before the destroy, which can itself emit signals: RunOnMain and the script-message
    // handler test these fields. Destroying the window takes the view inside it along.
    impl_->window = nullptr;
    impl_->view = nullptr;
    gtk_widget_destroy(window);
  }
}

Status NativeWindow::Create() {
  // One attempt per object: impl_ is set before anything can fail, so a second call is refused
  // even after an error.
  if (impl_) return Fail(MakeError("window already created"));
  impl_ = std::make_shared<Impl>();
  impl_->owner = this;
  RegisterScheme(&options_.files);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string handler(kScriptHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler(content, handler.c_str())) {
    g_object_unref(content);
    return Fail(MakeError("cannot register the bridge's script-message handler"));
  }
  // The content manager can be given to a view only at construction, so it is made first. The view
  // then keeps it alive, and the local reference can go.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  impl_->view = view;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl_->window = window;
  gtk_window_set_title(GTK_WINDOW(window), options_.title.c_str());
  SetProgramIcon(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), options_.width, options_.height);
  GdkGeometry hints{};
  hints.min_width = options_.min_width;
  hints.min_height = options_.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window), options_.frameless ? FALSE : TRUE);
  // An alpha background shows through only with a visual that has an alpha channel.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    // The visual has to be set before the window is realised further down. App-paintable stops GTK
    // from painting the theme's background behind the view.
    gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  // Scales 0-255 to the 0-1 that GDK expects. The default {27, 38, 54, 1} gives about 0.106,
  // 0.149, 0.212 and an alpha of 0.004, which is almost fully transparent.
  GdkRGBA background{options_.background[0] / 255.0, options_.background[1] / 255.0,
                     options_.background[2] / 255.0, options_.background[3] / 255.0};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Closing hides the window; the process goes on running.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(w);
                     // TRUE stops GTK's default handler, which would destroy the window and leave
                     // impl_->window dangling.
                     return TRUE;
                   }),
                   nullptr);

  // The view only ever shows the embedded interface: navigations elsewhere are refused,
  // so no other page can reach the bridge.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     // Other decisions, such as those about a response, are left to WebKit's
                     // default handling.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(nav);
                     WebKitURIRequest* req = webkit_navigation_action_get_request(action);
                     // New windows are refused even for the interface's own addresses, since they
                     // would open outside this view.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         !IsInterfaceUri(webkit_uri_request_get_uri(req))) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   nullptr);

  // A call frame from the page: only the embedded interface may call.
  std::string signal = "script-message-received::" + handler;
  g_signal_connect(
      content, signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->view == nullptr) return;
        // Looks at the page loaded now, at each call, and so does not rely on the navigation rule
        // above alone.
        if (!IsInterfaceUri(webkit_web_view_get_uri(impl->view))) {
          LOG("bridge: refused a call from a page outside the interface");
          return;
        }
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only strings are frames; a posted object or number is dropped without a reply.
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string frame(text);
        g_free(text);
        NativeWindow* owner = impl->owner;
        // The reply can arrive on a worker thread and after the window is gone, so the callback
        // captures the weak pointer and neither `owner` nor `impl`.
        ImplPtr weak = owner->impl_;
        owner->dispatcher_.Submit(std::move(frame), [weak](std::string reply) {
          RunOnMain(weak, [reply = std::move(reply)](Impl& i) { DeliverFrame(i, reply); });
        });
      }),
      impl_.get());

  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     // The earlier load stages are ignored. WebKit reports FINISHED after a failed
                     // load as well.
                     if (event != WEBKIT_LOAD_FINISHED || impl->document_ready_seen) return;
                     impl->document_ready_seen = true;
                     if (impl->owner->options_.on_document_ready) {
                       impl->owner->options_.on_document_ready();
                     }
                   }),
                   impl_.get());

  NV_RETURN_IF_ERROR(bridge::RegisterWindowMethods(dispatcher_, *this));
  ImplPtr weak = impl_;
  events_.SetSink([weak](std::string frame) {
    RunOnMain(weak, [frame = std::move(frame)](Impl& i) { DeliverFrame(i, frame); });
  });

  // Realised while hidden, so the screen that holds it is known before it is shown.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  std::string start = std::string(kInterfaceOrigin) + "/index.html";
  // Loading starts last, once the handlers, the window methods and the sink are in place. It is
  // asynchronous: Create returns before the page is ready.
  webkit_web_view_load_uri(view, start.c_str());
  return Ok();
}

std::vector<Screen> NativeWindow::Screens() const {
  std::vector<Screen> screens;
  if (!impl_ || impl_->window == nullptr) return screens;
  GdkDisplay* display = gtk_widget_get_display(impl_->window);
  GdkWindow* gdk_window = gtk_widget_get_window(impl_->window);
  // Without a realised GDK window no screen can be matched, and none is marked current.
  GdkMonitor* current =
      gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Screen s;
    s.is_current = monitor == current;
    s.is_primary = gdk_monitor_is_primary(monitor) != FALSE;
    s.width = area.width;
    s.height = area.height;
    // The scale factor is a whole number: 1920 x 1080 at scale 2 gives 3840 x 2160 device pixels.
    s.physical_width = area.width * scale;
    s.physical_height = area.height * scale;
    screens.push_back(s);
  }
  return screens;
}

// Acts directly instead of posting, unlike Show and the WindowControls methods, so it must be
// called on the GTK main loop's thread.
void NativeWindow::Apply(const WindowPlacement& placement) {
  if (!impl_ || impl_->window == nullptr) return;
  auto* window = GTK_WINDOW(impl_->window);
  switch (placement.kind) {
    case WindowPlacement::Kind::kUnchanged:
      return;
    case WindowPlacement::Kind::kMaximise:
      gtk_window_maximize(window);
      return;
    case WindowPlacement::Kind::kSizeAndCentre: {
      // Leaves the maximised state first, so that the new size applies to the normal window.
      gtk_window_unmaximize(window);
      gtk_window_resize(window, placement.width, placement.height);
      GdkDisplay* display = gtk_widget_get_display(impl_->window);
      GdkWindow* gdk_window = gtk_widget_get_window(impl_->window);
      GdkMonitor* monitor = gdk_window != nullptr
                                ? gdk_display_get_monitor_at_window(display, gdk_window)
                                : gdk_display_get_primary_monitor(display);
      // With no monitor to centre on, the window keeps the new size and is not moved.
      if (monitor == nullptr) return;
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      // The monitor's own origin is added because positions span all monitors: on one at x 1920
      // and 1920 wide, a width of 1116 gives 1920 + 402 = 2322.
      gtk_window_move(window, area.x + (area.width - placement.width) / 2,
                      area.y + (area.height - placement.height) / 2);
      return;
    }
  }
}

void NativeWindow::Show() {
  RunOnMain(impl_, [](Impl& i) {
    gtk_window_deiconify(GTK_WINDOW(i.window));
    gtk_window_present(GTK_WINDOW(i.window));
  });
}

void NativeWindow::Minimise() {
  RunOnMain(impl_, [](Impl& i) { gtk_window_iconify(GTK_WINDOW(i.window)); });
}

// A toggle: a maximised window is restored. The state is read when the posted work runs, not at
// the time of the call.
void NativeWindow::Maximise() {
  RunOnMain(impl_, [](Impl& i) {
    auto* w = GTK_WINDOW(i.window);
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}

// Hides, as the "delete-event" handler does; the page stays loaded and Show brings the window
// back.
void NativeWindow::Close() {
  RunOnMain(impl_, [](Impl& i) { gtk_widget_hide(i.window); });
}

void NativeWindow::SetSize(int width, int height) {
  RunOnMain(impl_, [width, height](Impl& i) {
    // GTK accepts only positive sizes, so a request with zero or less in either dimension is
    // ignored.
    if (width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(i.window), width, height);
  });
}

void NativeWindow::StartDrag() {
  RunOnMain(impl_, [](Impl& i) {
    GdkDisplay* display = gtk_widget_get_display(i.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0;
    int y = 0;
    // The position is read when the work runs, in root coordinates, as the move drag expects. The
    // 1 below is the primary mouse button, and GDK_CURRENT_TIME stands in because no input event
    // is at hand here.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(i.window), 1, x, y, GDK_CURRENT_TIME);
  });
}

}  // namespace norvessa::platform

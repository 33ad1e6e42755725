/*
 * Runs the station's interface from start-up to quit, in a GTK window or, where no display can be
 * opened, over the browser transport. RunShell makes the QuitLoop first, so that it outlives the
 * context and the window that lead back to it. The chosen branch starts its transport, hands a
 * context to the App's Startup and blocks in the main loop. A quit goes from that context to
 * QuitLoop, which asks BeforeClose on the way. Once the loop ends, the dispatcher and then the
 * App's tasks are stopped while the context still exists.
 */
#include "main/shell.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bridge/browser_transport.h"
#include "core/base/log.h"
#include "main/window_fit.h"
#include "platform/dialogs/dialogs.h"
#include "platform/tray/tray.h"
#include "platform/window/native_window.h"
#include "ui/assets.h"

namespace norvessa::startup {
namespace {

bool NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

bridge::FileLookup InterfaceFiles() {
  return [](std::string_view path) -> std::optional<bridge::InterfaceFile> {
    auto asset = ui::ServeAsset(path);
    if (!asset) return std::nullopt;
    return bridge::InterfaceFile{asset->path, asset->bytes};
  };
}

// A main loop whose quit requests go through the App: SIGINT and SIGTERM are confirmed
// quits (QuitApplication); every request is decided by BeforeClose on the loop's thread.
class QuitLoop {
 public:
  // Both the loop and the signal sources sit on GLib's default context. GLib calls OnSignal from
  // the loop and not from inside the signal handler, so it may log and call into the App.
  explicit QuitLoop(backend::App& app) : app_(app), loop_(g_main_loop_new(nullptr, FALSE)) {
    for (int sig : {SIGINT, SIGTERM}) {
      sources_.push_back(g_unix_signal_add(sig, &QuitLoop::OnSignal, this));
    }
  }
  ~QuitLoop() {
    // Each source carries this object's address and would call into freed memory if it outlived
    // it.
    for (guint id : sources_) g_source_remove(id);
    g_main_loop_unref(loop_);
  }
  QuitLoop(const QuitLoop&) = delete;
  QuitLoop& operator=(const QuitLoop&) = delete;

  void Run() { g_main_loop_run(loop_); }

  // From any thread: the loop asks BeforeClose and ends only when it answers false.
  void RequestQuit(backend::WindowContext& ctx) {
    struct Request {
      QuitLoop* self;
      backend::WindowContext* ctx;
    };
    // On the thread that is running the loop the callback runs at once; from another thread it is
    // queued for the loop. The request is therefore on the heap, and the last argument deletes it
    // after the callback. Only the address of ctx is kept, so the context must live until then.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Request*>(data);
          // True from BeforeClose means the program stays open, and a later request asks again.
          if (!r->self->app_.BeforeClose(*r->ctx)) g_main_loop_quit(r->self->loop_);
          return G_SOURCE_REMOVE;
        },
        new Request{this, &ctx}, [](gpointer data) { delete static_cast<Request*>(data); });
  }

 private:
  static gboolean OnSignal(gpointer data) {
    LOG("startup: quit requested by signal");
    static_cast<QuitLoop*>(data)->app_.QuitApplication();
    // Keeping the source lets a second signal through as well, and leaves its id valid for the
    // destructor to remove.
    return G_SOURCE_CONTINUE;
  }

  backend::App& app_;
  GMainLoop* loop_;
  std::vector<guint> sources_;
};

// The browser transport has no window and no tray: those calls do nothing.
class BrowserContext final : public backend::WindowContext {
 public:
  BrowserContext(bridge::EventEmitter& events, QuitLoop& loop) : events_(events), loop_(loop) {}
  void Show() override {}
  void Hide() override {}
  void Quit() override { loop_.RequestQuit(*this); }
  std::vector<platform::Screen> Screens() override { return {}; }
  void Apply(const platform::WindowPlacement&) override {}
  bridge::EventEmitter& Events() override { return events_; }
  void StartTray(std::function<void()>) override {}
  std::shared_ptr<platform::Dialogs> Dialogs() override { return dialogs_; }

 private:
  bridge::EventEmitter& events_;
  QuitLoop& loop_;
  std::shared_ptr<platform::Dialogs> dialogs_ = platform::DownloadFolderDialogs();
};

// Passes the App's window calls on to the GTK window. It holds references only, so the window, the
// emitter and the loop must outlive it, which the order of declarations in RunWindow ensures.
class WindowContext final : public backend::WindowContext {
 public:
  WindowContext(platform::NativeWindow& window, bridge::EventEmitter& events, QuitLoop& loop)
      : window_(window), events_(events), loop_(loop) {}
  void Show() override { window_.Show(); }
  void Hide() override { window_.Close(); }
  void Quit() override { loop_.RequestQuit(*this); }
  std::vector<platform::Screen> Screens() override { return window_.Screens(); }
  void Apply(const platform::WindowPlacement& placement) override { window_.Apply(placement); }
  bridge::EventEmitter& Events() override { return events_; }
  // Called on the GTK main loop's thread (from Startup, before the loop runs).
  void StartTray(std::function<void()> quit) override {
    // The first action captures this context, so the tray must not outlive it. The quit action is
    // the App's own and is passed on unchanged.
    tray_ = std::make_unique<platform::Tray>([this] { window_.Show(); }, std::move(quit));
    // A desktop without a working tray costs only a log line; the start goes on.
    if (auto shown = tray_->Start(); !shown) LOG("tray: cannot start: {}", shown.error().message);
  }
  void StopTray() { tray_.reset(); }
  std::shared_ptr<platform::Dialogs> Dialogs() override { return dialogs_; }

 private:
  platform::NativeWindow& window_;
  bridge::EventEmitter& events_;
  QuitLoop& loop_;
  std::unique_ptr<platform::Tray> tray_;
  std::shared_ptr<platform::Dialogs> dialogs_ = platform::GtkDialogs();
};

Status RunBrowser(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, backend::App& app,
                  QuitLoop& loop) {
  bridge::BrowserOptions options;
  options.files = InterfaceFiles();
  bridge::BrowserTransport transport(dispatcher, events, std::move(options));
  // A transport that fails to start returns here, before the App has been given a context.
  NV_RETURN_IF_ERROR(transport.Start());
  BrowserContext ctx(events, loop);
  app.Startup(ctx);
  // Events are marked ready only between Startup and the end of the loop, in both branches.
  events.SetReady(true);
  loop.Run();
  events.SetReady(false);
  dispatcher.Shutdown();
  app.StopTasks();
  transport.Stop();
  return Ok();
}

// The App's fit, then start-up's own, then the window is shown on every path.
void FitAndShow(backend::App& app, WindowContext& ctx, platform::NativeWindow& window) {
  app.DomReady(ctx);
  const auto screens = window.Screens();
  if (screens.empty()) LOG("startup: could not read screen info, maximising: no screens");
  // Applied after DomReady, so this placement comes last. An empty screen list is passed on too,
  // after the log line above.
  window.Apply(FitWindowToScreen(screens));
  window.Show();
}

Status RunWindow(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, backend::App& app,
                 QuitLoop& loop) {
  // The ready callback has to be set in the options before the window and its context exist. It
  // captures these two pointers by reference, and they are filled in once Create has succeeded; a
  // call before that finds null and does nothing.
  platform::NativeWindow* created = nullptr;
  WindowContext* context = nullptr;
  platform::WindowOptions options;
  options.files = InterfaceFiles();
  options.on_document_ready = [&] {
    if (created != nullptr && context != nullptr) FitAndShow(app, *context, *created);
  };
  platform::NativeWindow window(dispatcher, events, std::move(options));
  WindowContext ctx(window, events, loop);
  NV_RETURN_IF_ERROR(window.Create());
  created = &window;
  context = &ctx;

  app.Startup(ctx);
  events.SetReady(true);
  loop.Run();
  events.SetReady(false);
  // Calls already queued finish while the window they may address still exists.
  dispatcher.Shutdown();
  app.StopTasks();
  // The tray's action shows the window, so the tray is taken down while the window still exists.
  ctx.StopTray();
  return Ok();
}

}  // namespace

bool WantsBrowser(const std::vector<std::string>& args, bool display_named) {
  if (!display_named) return true;
  // The search skips the program's own name; an empty list has none to skip, and stepping past it
  // would leave the range. Only the whole word matches, so "--browser=1" does not count.
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), kBrowserFlag) != args.end();
}

bool DisplayNamed() { return NonEmptyEnv("DISPLAY") || NonEmptyEnv("WAYLAND_DISPLAY"); }

Status RunShell(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, backend::App& app,
                const std::vector<std::string>& args) {
  QuitLoop loop(app);
  if (!WantsBrowser(args, DisplayNamed())) {
    // gtk_init_check returns false where gtk_init would end the process, which is what makes the
    // fallback below possible.
    if (gtk_init_check(nullptr, nullptr)) return RunWindow(dispatcher, events, app, loop);
    LOG("startup: cannot open the display, using the browser transport");
  }
  return RunBrowser(dispatcher, events, app, loop);
}

}  // namespace norvessa::startup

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

#include "backend/window_fit.h"
#include "bridge/browser_transport.h"
#include "core/base/log.h"
#include "main/window_fit.h"
#include "modules/crashreport/task_runner.h"
#include "modules/singleinstance/singleinstance.h"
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
  return [](std::string_view path) { return ui::FindAsset(path); };
}

// A main loop that SIGINT and SIGTERM end.
class QuitLoop {
 public:
  QuitLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {
    for (int sig : {SIGINT, SIGTERM}) {
      sources_.push_back(g_unix_signal_add(sig, &QuitLoop::OnSignal, loop_));
    }
  }
  ~QuitLoop() {
    for (guint id : sources_) g_source_remove(id);
    g_main_loop_unref(loop_);
  }
  QuitLoop(const QuitLoop&) = delete;
  QuitLoop& operator=(const QuitLoop&) = delete;

  void Run() { g_main_loop_run(loop_); }
  // Call on the loop's thread.
  void Quit() { g_main_loop_quit(loop_); }

 private:
  static gboolean OnSignal(gpointer data) {
    LOG("startup: quit requested by signal");
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
  }

  GMainLoop* loop_;
  std::vector<guint> sources_;
};

Status RunBrowser(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, QuitLoop& loop) {
  bridge::BrowserOptions options;
  options.files = InterfaceFiles();
  bridge::BrowserTransport transport(dispatcher, events, std::move(options));
  NV_RETURN_IF_ERROR(transport.Start());
  events.SetReady(true);
  loop.Run();
  events.SetReady(false);
  dispatcher.Shutdown();
  transport.Stop();
  return Ok();
}

// Both window fits, one after the other, then the window is shown on every path.
void FitAndShow(platform::NativeWindow& window) {
  const auto screens = window.Screens();
  window.Apply(backend::FitWindowToScreen(screens));
  if (screens.empty()) LOG("startup: could not read screen info, maximising: no screens");
  window.Apply(FitWindowToScreen(screens));
  window.Show();
}

Status RunWindow(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, QuitLoop& loop) {
  platform::NativeWindow* shown = nullptr;
  platform::WindowOptions options;
  options.files = InterfaceFiles();
  options.on_document_ready = [&shown] {
    if (shown != nullptr) FitAndShow(*shown);
  };
  platform::NativeWindow window(dispatcher, events, std::move(options));
  shown = &window;
  NV_RETURN_IF_ERROR(window.Create());

  // Background tasks started here end before the window goes: each thread joins when the
  // list is cleared.
  std::vector<std::jthread> tasks;
  singleinstance::TaskStarter start = [&tasks](std::string name, std::function<void()> body) {
    tasks.push_back(crashreport::RunGuarded(std::move(name),
                                            [body = std::move(body)](std::stop_token) { body(); }));
  };
  auto listener = singleinstance::Listen([&window] { window.Show(); }, start);

  // The tray's "Quit" is a confirmed quit, like SIGTERM.
  platform::Tray tray([&window] { window.Show(); }, [&loop] { loop.Quit(); });
  if (auto shown = tray.Start(); !shown) LOG("tray: cannot start: {}", shown.error().message);

  events.SetReady(true);
  loop.Run();
  events.SetReady(false);
  // Calls already queued finish while the window they may address still exists.
  dispatcher.Shutdown();
  if (listener) listener->Close();
  tasks.clear();
  return Ok();
}

}  // namespace

bool WantsBrowser(const std::vector<std::string>& args, bool display_named) {
  if (!display_named) return true;
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), kBrowserFlag) != args.end();
}

bool DisplayNamed() { return NonEmptyEnv("DISPLAY") || NonEmptyEnv("WAYLAND_DISPLAY"); }

Status RunShell(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events,
                const std::vector<std::string>& args) {
  QuitLoop loop;
  if (!WantsBrowser(args, DisplayNamed())) {
    if (gtk_init_check(nullptr, nullptr)) return RunWindow(dispatcher, events, loop);
    LOG("startup: cannot open the display, using the browser transport");
  }
  return RunBrowser(dispatcher, events, loop);
}

}  // namespace norvessa::startup

#pragma once

// The station's window: a frameless GTK window holding one WebKit view that shows the
// embedded interface from the "norvessa:" scheme, and the native bridge transport. The
// page posts call frames to the "norvessa" script-message handler; calls run on the
// dispatcher's worker pool and their replies, like the events, come back to the page on
// the GTK main loop. Everything here except the WindowControls methods must be used on
// the thread that runs the GTK main loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/browser_transport.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/window_methods.h"
#include "core/base/error.h"
#include "platform/window/screens.h"

namespace norvessa::platform {

inline constexpr std::string_view kInterfaceScheme = "norvessa";
// The one origin whose pages may call the bridge.
inline constexpr std::string_view kInterfaceOrigin = "norvessa://app";
inline constexpr std::string_view kScriptHandlerName = "norvessa";

struct WindowOptions {
  std::string title = "Norvessa";
  int width = 1116;
  int height = 540;
  int min_width = 900;
  int min_height = 500;
  bool frameless = true;
  // Red, green, blue and alpha, each of 255: alpha 1, not 255.
  int background[4] = {27, 38, 54, 1};
  bridge::FileLookup files;
  // Runs once, when the first page has loaded; the window is still hidden then and is
  // shown by whoever handles this.
  std::function<void()> on_document_ready;
};

class NativeWindow final : public bridge::WindowControls {
 public:
  // `dispatcher` and `events` must outlive the window.
  NativeWindow(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, WindowOptions options);
  ~NativeWindow() override;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Builds the hidden window, registers the window methods, attaches itself as the event
  // sink and starts loading the interface. GTK must be initialised.
  Status Create();

  // The screens with the one holding the window marked current; sizes in logical units,
  // physical sizes in device pixels.
  std::vector<Screen> Screens() const;
  // Sizes and centres or maximises the window; kUnchanged leaves it alone.
  void Apply(const WindowPlacement& placement);
  // Shows the window, restoring it from the minimised state, and raises it. Safe from
  // any thread, like the WindowControls methods.
  void Show();

  // WindowControls: safe from any thread; the work is done on the GTK main loop.
  void Minimise() override;
  void Maximise() override;
  void Close() override;
  void SetSize(int width, int height) override;
  void StartDrag() override;

  struct Impl;

 private:
  bridge::Dispatcher& dispatcher_;
  bridge::EventEmitter& events_;
  WindowOptions options_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace norvessa::platform

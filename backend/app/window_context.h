#pragma once

// What the App and its services use of the window toolkit: the window, the quit request,
// the events to the interface and the tray. The shell provides one for the native window
// and one for the browser transport, where the window calls do nothing.

#include <functional>
#include <memory>
#include <vector>

#include "bridge/events.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/screens.h"

namespace norvessa::backend {

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  // Shows the window, brought back from the minimised state. Safe from any thread.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Asks the toolkit to quit. It asks the App's BeforeClose first, on its own thread, and
  // ends its run only when BeforeClose lets it. Safe from any thread; returns at once.
  virtual void Quit() = 0;

  virtual std::vector<platform::Screen> Screens() = 0;
  virtual void Apply(const platform::WindowPlacement& placement) = 0;

  // The events to the interface.
  virtual bridge::EventEmitter& Events() = 0;

  // The tray icon: "Open" shows the window, "Quit" runs `quit`. Where there is no tray
  // host the program runs on without it (logged).
  virtual void StartTray(std::function<void()> quit) = 0;

  // The file dialogs: the toolkit's own in the window; in the browser, saves into the
  // download folder.
  virtual std::shared_ptr<platform::Dialogs> Dialogs() = 0;
};

}  // namespace norvessa::backend

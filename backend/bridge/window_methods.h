#pragma once

// The frameless window has no title bar, so the interface draws its own controls and
// calls these bridge methods. The native window implements them; the browser transport,
// which has no window of its own, registers them as no-ops.

#include <string_view>

#include "bridge/dispatcher.h"
#include "core/base/error.h"

namespace norvessa::bridge {

inline constexpr std::string_view kWindowMinimise = "WindowMinimise";
inline constexpr std::string_view kWindowMaximise = "WindowMaximise";
inline constexpr std::string_view kWindowClose = "WindowClose";
inline constexpr std::string_view kWindowSetSize = "WindowSetSize";  // (width, height)
inline constexpr std::string_view kWindowStartDrag =
    "WindowStartDrag";  // from a press in the drag area

class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void Minimise() = 0;
  virtual void Maximise() = 0;  // toggles between maximised and the previous size
  virtual void Close() = 0;     // hides the window; quitting goes through the App
  virtual void SetSize(int width, int height) = 0;
  virtual void StartDrag() = 0;
};

// What the browser transport registers: the calls resolve and do nothing.
class NoWindowControls final : public WindowControls {
 public:
  void Minimise() override {}
  void Maximise() override {}
  void Close() override {}
  void SetSize(int, int) override {}
  void StartDrag() override {}
};

// Registers the five window methods on `controls`, which must outlive the dispatcher.
Status RegisterWindowMethods(Dispatcher& dispatcher, WindowControls& controls);

}  // namespace norvessa::bridge

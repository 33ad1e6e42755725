#include "bridge/window_methods.h"

#include <string>

namespace norvessa::bridge {

Status RegisterWindowMethods(Dispatcher& dispatcher, WindowControls& controls) {
  WindowControls* c = &controls;
  NV_RETURN_IF_ERROR(dispatcher.Bind(std::string(kWindowMinimise), [c] { c->Minimise(); }));
  NV_RETURN_IF_ERROR(dispatcher.Bind(std::string(kWindowMaximise), [c] { c->Maximise(); }));
  NV_RETURN_IF_ERROR(dispatcher.Bind(std::string(kWindowClose), [c] { c->Close(); }));
  NV_RETURN_IF_ERROR(dispatcher.Bind(std::string(kWindowSetSize),
                                     [c](int width, int height) { c->SetSize(width, height); }));
  NV_RETURN_IF_ERROR(dispatcher.Bind(std::string(kWindowStartDrag), [c] { c->StartDrag(); }));
  return Ok();
}

}  // namespace norvessa::bridge

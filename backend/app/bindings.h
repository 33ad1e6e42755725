#pragma once

// The App's bound methods: its own and those of the services it holds, under the names
// the interface calls, each forwarding its arguments unchanged.

#include "app.h"
#include "bridge/dispatcher.h"
#include "core/base/error.h"

namespace norvessa::backend {

// Registers every bound method whose service exists; `app` must outlive the dispatcher.
Status RegisterMethods(bridge::Dispatcher& dispatcher, App& app);

}  // namespace norvessa::backend

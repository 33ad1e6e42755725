#pragma once

// Every kind built so far, registered with the round in place order. A kind joins by one
// line in kinds.cpp: RegisterKind<kinds::X>(registry).

#include "core/base/error.h"
#include "modules/sync/kind_registry.h"

namespace norvessa::sync {

Status RegisterKinds(KindRegistry& registry);

}  // namespace norvessa::sync

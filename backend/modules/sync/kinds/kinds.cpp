#include "modules/sync/kinds/kinds.h"

#include "modules/sync/kinds/uploads.h"

namespace norvessa::sync {

Status RegisterKinds(KindRegistry& registry) {
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Uploads>(registry));
  return Ok();
}

}  // namespace norvessa::sync

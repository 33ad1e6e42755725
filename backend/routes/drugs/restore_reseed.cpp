/*
 * Binds the four reseeding callbacks of the restore to one pool, held by reference, so the pool
 * must outlive the returned value. The catalogue step also turns a failed import envelope into an
 * error status.
 */
#include "routes/drugs/restore_reseed.h"

#include "routes/drugs/reference_data.h"
#include "routes/drugs/services.h"

namespace norvessa::routes::drugs {

sync::ReferenceReseed CloudRestoreReseed(database::Pool& pool) {
  sync::ReferenceReseed r;
  r.interaction_classes = [&pool] { return EnsureInteractionClasses(pool); };
  r.drug_catalogue = [&pool]() -> Status {
    auto answer = DrugService(pool).ImportCatalog();
    if (!answer.success) return Fail(MakeError(answer.error));
    return Ok();
  };
  r.class_members = [&pool] { return EnsureInteractionClassMembers(pool); };
  r.interaction_pairs = [&pool] { return EnsureInteractionPairs(pool); };
  return r;
}

}  // namespace norvessa::routes::drugs

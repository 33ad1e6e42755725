#include "cloud/deletions.h"

#include "core/base/json_record.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::cloud {

Status RemoveDeletedRow(AccountTx& tx, const StoredRow& deletion) {
  Json record = Json::parse(deletion.document, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return Failf("stored {} {} is not JSON", deletion.kind, deletion.id);
  auto type = record.find("entityType");
  auto id = record.find("entityId");
  if (type == record.end() || !type->is_string() || id == record.end() || !id->is_string()) {
    return Ok();
  }
  for (const auto& kind : sync::wire::kKinds) {
    if (kind.entity_type == type->get_ref<const std::string&>() && kind.push_key != deletion.kind) {
      return tx.DeleteRow(kind.push_key, id->get_ref<const std::string&>());
    }
  }
  return Ok();
}

}  // namespace norvessa::cloud

#pragma once

// How the convergence check names a synchronised record: by its id, except for the link
// kinds, which two stations may make independently under two ids for one natural pair (a
// convention's service, a bundle's component, a role's navigation key), and notifications,
// which are one notice by their de-duplication key. Those, favourites (whose id is their
// pair's) and deletion records are compared by that key alone: a link or a removal made on
// both stations keeps on each the time it was made there (the first record of a key stays).

#include <string>
#include <string_view>

#include "core/base/json_record.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::convergence {

inline bool ComparedByNaturalKey(const sync::wire::Kind& kind) {
  const std::string_view k = kind.push_key;
  return k == "conventionServices" || k == "serviceComponents" || k == "roleNavAccess" ||
         k == "notifications" || k == "practitionerDrugFavorites" || k == "syncDeletions";
}

inline std::string RecordKey(const sync::wire::Kind& kind, const Json& record) {
  auto text = [&](const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string_view k = kind.push_key;
  if (k == "conventionServices") return text("conventionId") + "|" + text("serviceId");
  if (k == "serviceComponents") return text("serviceId") + "|" + text("componentServiceId");
  if (k == "roleNavAccess") return text("roleName") + "|" + text("navKey");
  if (k == "notifications") return text("dedupeKey");
  return text("id");
}

}  // namespace norvessa::convergence

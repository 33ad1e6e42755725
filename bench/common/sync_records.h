#pragma once

// A synchronised record of a realistic size for the batch benchmarks: about 950 bytes, what
// a full batch of 7 MB over 37 kinds of 200 records gives, timed by its kind's time key.

#include <string>

#include "modules/sync/wire/kinds.h"
#include "core/base/json_record.h"

namespace norvessa::bench {

inline Json SyncRecord(const sync::wire::Kind& kind, const std::string& id) {
  Json r{{"id", id},
         {"patientId", "0190d1e2-0000-7000-8000-000000000001"},
         {"practitionerId", "0190d1e2-0000-7000-8000-000000000002"},
         {"status", "completed"},
         {"motif", "Contrôle tensionnel et renouvellement du traitement"},
         {"notes", std::string(560, 'n')},
         {"amount", 2500.5},
         {"isActive", true},
         {"createdAt", "2026-03-01T09:00:00.000Z"}};
  if (kind.time_key == "updatedAt") r["updatedAt"] = "2026-03-01T10:00:00.000Z";
  return r;
}

}  // namespace norvessa::bench

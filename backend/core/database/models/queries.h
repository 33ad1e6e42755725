#pragma once

// Queries: one method per SQL statement, over the pool or an open transaction. It holds
// its Dbtx and nothing else, so it is cheap to make for each operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/appointments.h"
#include "core/database/models/audit_logs.h"
#include "core/database/models/consultations.h"
#include "core/database/models/practitioners.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"

namespace norvessa::models {

// ---- migrations.sql: the schema runner's own bookkeeping ----

inline constexpr std::string_view kListAppliedMigrations =
    R"sql(-- name: ListAppliedMigrations :many
SELECT name FROM migrations)sql";

inline constexpr std::string_view kRecordMigration = R"sql(-- name: RecordMigration :exec
INSERT INTO migrations (name) VALUES (?))sql";

class Queries {
 public:
  explicit Queries(Dbtx& db) : db_(&db) {}

  // A Queries over the transaction; the receiver is left as it was.
  Queries WithTx(database::Tx& tx) const { return Queries(tx); }
  Dbtx& db() const { return *db_; }

  Result<std::vector<std::string>> ListAppliedMigrations();
  Status RecordMigration(std::string_view name);

  // practitioners.sql (practitioner resolution)
  Result<std::int64_t> CountActivePractitioners();
  Result<Practitioner> GetActivePractitioner();
  Result<Practitioner> GetPractitionerByEmployeeUUID(
      const std::optional<std::string>& employee_uuid);

  // audit_logs.sql
  Result<AuditLog> CreateAuditLog(const CreateAuditLogParams& params);

  // appointments.sql
  Result<Appointment> GetAppointmentByUUID(std::string_view uuid);

  // consultations.sql
  Result<Consultation> GetConsultationByUUID(std::string_view uuid);

 private:
  Dbtx* db_;
};

inline Queries New(Dbtx& db) { return Queries(db); }

}  // namespace norvessa::models

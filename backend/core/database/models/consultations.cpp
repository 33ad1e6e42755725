#include "core/database/models/consultations.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Consultation> Queries::GetConsultationByUUID(std::string_view uuid) {
  return QueryOne<Consultation>(*db_, kGetConsultationByUUID, uuid);
}

void AppendConsultationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Consultation, std::string>(kGetConsultationByUUID, StatementKind::kOne));
}

}  // namespace norvessa::models

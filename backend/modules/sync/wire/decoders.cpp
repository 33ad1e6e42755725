#include <array>

#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/appointments.h"
#include "modules/sync/wire/consultations.h"
#include "modules/sync/wire/patients.h"
#include "modules/sync/wire/records.h"
#include "modules/sync/wire/uploads.h"
#include "modules/sync/wire/employees.h"
#include "modules/sync/wire/services.h"
#include "modules/sync/wire/conventions.h"
#include "modules/sync/wire/practitioners.h"
#include "modules/sync/wire/convention_services.h"
#include "modules/sync/wire/service_components.h"
#include "modules/sync/wire/role_nav_access.h"
#include "modules/sync/wire/drugs.h"
#include "modules/sync/wire/practitioner_drug_favorites.h"
#include "modules/sync/wire/practitioner_drug_usage.h"

namespace norvessa::sync::wire {
namespace {

struct KindDecoder {
  std::string_view push_key;
  RecordDecoder decode;
};

// One line per kind whose wire record is built, in place order.
constexpr std::array kDecoders{
    KindDecoder{"uploads", &DecodeAs<UploadRow>},
    KindDecoder{"employees", &DecodeAs<EmployeeRow>},
    KindDecoder{"services", &DecodeAs<ServiceRow>},
    KindDecoder{"conventions", &DecodeAs<ConventionRow>},
    KindDecoder{"practitioners", &DecodeAs<PractitionerRow>},
    KindDecoder{"patients", &DecodeAs<PatientRow>},
    KindDecoder{"appointments", &DecodeAs<AppointmentRow>},
    KindDecoder{"consultations", &DecodeAs<ConsultationRow>},
    KindDecoder{"conventionServices", &DecodeAs<ConventionServiceRow>},
    KindDecoder{"serviceComponents", &DecodeAs<ServiceComponentRow>},
    KindDecoder{"roleNavAccess", &DecodeAs<RoleNavAccessRow>},
    KindDecoder{"drugs", &DecodeAs<DrugRow>},
    KindDecoder{"practitionerDrugFavorites", &DecodeAs<PractitionerDrugFavoriteRow>},
    KindDecoder{"practitionerDrugUsage", &DecodeAs<PractitionerDrugUsageRow>},
};

}  // namespace

RecordDecoder DecoderOf(const Kind& kind) {
  for (const auto& d : kDecoders) {
    if (d.push_key == kind.push_key) return d.decode;
  }
  return nullptr;
}

}  // namespace norvessa::sync::wire

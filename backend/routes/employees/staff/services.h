#pragma once

// Staff accounts: the list, saves under the single-administrator rule, and the active flag,
// which takes the linked practitioner profile along.

#include <optional>
#include <string>
#include <string_view>

#include "core/broadcast/broadcast.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/employees/staff/types.h"
#include "routes/practitioners/services.h"

namespace norvessa::routes::staff {

inline constexpr std::int64_t kFirstEmployeeNumber = 19954;

class StaffService {
 public:
  StaffService(database::Pool& pool, practitioners::PractitionerService& practitioners,
               broadcast::Broadcaster& broadcaster)
      : pool_(&pool), practitioners_(&practitioners), broadcaster_(&broadcaster) {}

  APIResponse<ListStaffResponse> ListStaff();
  APIResponse<StaffMember> GetStaffByUUID(std::string_view uuid);
  APIResponse<StaffMember> UpsertStaff(const UpsertStaffRequest& request,
                                       std::string_view acting_employee_uuid);
  APIResponse<StaffMember> SetStaffActive(const SetStaffActiveRequest& request);

 private:
  APIResponse<StaffMember> respondWithStaff(models::Queries& queries, std::string_view uuid);
  void setLinkedPractitionerActive(models::Queries& queries, std::string_view employee_uuid,
                                   bool active);

  database::Pool* pool_;
  practitioners::PractitionerService* practitioners_;
  broadcast::Broadcaster* broadcaster_;
};

StaffService NewStaffService(database::Pool& pool,
                             practitioners::PractitionerService& practitioners,
                             broadcast::Broadcaster& broadcaster);

// An error when a live administrator other than `ignore_uuid` exists, active or not.
Status assertNoOtherAdmin(models::Queries& queries, std::string_view ignore_uuid);
// One above the accounts table's counter; 19954 when the counter cannot be read.
std::int64_t nextEmployeeNumber(models::Queries& queries);
// Exactly one of the four role names, case and blanks included.
bool isValidRole(std::string_view name);

}  // namespace norvessa::routes::staff

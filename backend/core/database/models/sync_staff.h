#pragma once

// The sync statements of the staff and catalogue tables (employees, services, conventions,
// practitioners): each table's change feed after a push cursor, and the one statement that
// writes a row received from the cloud. An apply statement decides and writes in one step:
// a row comes back when it inserted or replaced the local row, the no-rows error when the
// local row stays (its updated_at is the same or later; when adopting the cloud's verdict,
// only when later). They are free functions over a Queries so the query layer's one header
// need not change for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/conventions.h"
#include "core/database/models/employees.h"
#include "core/database/models/practitioners.h"
#include "core/database/models/queries.h"
#include "core/database/models/services.h"

namespace norvessa::models {

// A change feed's page: rows whose (time, id) lies after (Since, SinceRow), oldest first.
struct StaffChangedSinceParams {
  std::string Since;
  std::int64_t SinceRow = 0;
  std::int64_t Limit = 0;
  auto Fields() const { return std::tie(Since, SinceRow, Limit); }
};

Result<std::vector<Employee>> ListEmployeesChangedSince(Queries& q,
                                                        const StaffChangedSinceParams& params);
Result<std::vector<Service>> ListServicesChangedSince(Queries& q,
                                                      const StaffChangedSinceParams& params);
Result<std::vector<Convention>> ListConventionsChangedSince(Queries& q,
                                                            const StaffChangedSinceParams& params);
Result<std::vector<Practitioner>> ListPractitionersChangedSince(
    Queries& q, const StaffChangedSinceParams& params);

// `Adopt` (1) writes on an equal updated_at too: the cloud's verdict settles a tie.
// `LiveUsername` is the record's user name folded, or NULL when the record is deleted: a
// live record is not written while another live employee uses that name, so login never
// meets two accounts of one name.
struct ApplySyncedEmployeeParams {
  std::string Uuid;
  std::int64_t EmployeeNumber = 0;
  std::int64_t RoleID = 0;
  std::string Username;
  std::string FullName;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::string PasswordHash;
  std::int64_t IsActive = 0;
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> LastSyncedAt;
  std::optional<std::string> LastLoginAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;
  std::optional<std::string> LiveUsername;

  auto Fields() const {
    return std::tie(Uuid, EmployeeNumber, RoleID, Username, FullName, PhoneNumber, Email,
                    PasswordHash, IsActive, PhotoUuid, LastSyncedAt, LastLoginAt, CreatedAt,
                    UpdatedAt, DeletedAt, Adopt, LiveUsername);
  }
};

struct ApplySyncedServiceParams {
  std::string Uuid;
  std::string Slug;
  std::string Name;
  std::string Category;
  std::optional<double> Price;
  std::optional<std::string> SpecialtyIds;
  std::int64_t IsActive = 0;
  std::optional<std::string> Metadata;
  std::int64_t IsManual = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;

  auto Fields() const {
    return std::tie(Uuid, Slug, Name, Category, Price, SpecialtyIds, IsActive, Metadata, IsManual,
                    CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

struct ApplySyncedConventionParams {
  std::string Uuid;
  std::string Name;
  std::string PayerType;
  std::optional<std::string> PayerReference;
  std::string CoverageMode;
  std::optional<double> CoverageValue;
  std::int64_t IsActive = 0;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;

  auto Fields() const {
    return std::tie(Uuid, Name, PayerType, PayerReference, CoverageMode, CoverageValue, IsActive,
                    Notes, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// The practitioner's Arabic texts, pictures and employee link are never bound: a new row
// has them NULL and an existing row keeps its own.
struct ApplySyncedPractitionerParams {
  std::string Uuid;
  std::string FullName;
  std::optional<std::string> Specialty;
  std::optional<std::string> Title;
  std::optional<std::string> OrdreNumber;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> SecondaryPhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Bio;
  std::optional<std::int64_t> YearsOfExperience;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;

  auto Fields() const {
    return std::tie(Uuid, FullName, Specialty, Title, OrdreNumber, PhoneNumber,
                    SecondaryPhoneNumber, Email, Address, Bio, YearsOfExperience, IsActive,
                    CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

Result<Employee> ApplySyncedEmployee(Queries& q, const ApplySyncedEmployeeParams& params);
Result<Service> ApplySyncedService(Queries& q, const ApplySyncedServiceParams& params);
Result<Convention> ApplySyncedConvention(Queries& q, const ApplySyncedConventionParams& params);
Result<Practitioner> ApplySyncedPractitioner(Queries& q,
                                             const ApplySyncedPractitionerParams& params);

}  // namespace norvessa::models

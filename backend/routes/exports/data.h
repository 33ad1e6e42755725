#pragma once

// The four CSV exports of the clinic server: each file is read from the database, written in
// memory (one header row, one row per record) and handed back as base64 text inside the
// envelope. Nothing here writes, audits or announces.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/pool.h"
#include "core/text/csv.h"
#include "core/types/response.h"

namespace norvessa::routes::exports {

// `data` is text: the file in standard base64, or empty.
using APIResponse = types::APIResponse<std::string>;

// Each read stops there; the file is answered whole in memory.
inline constexpr std::int64_t kMaxExportRows = 1'000'000;

class DataExportService {
 public:
  // `clock` gives the "Age" column its today.
  explicit DataExportService(database::Pool& pool,
                             std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(&pool), clock_(std::move(clock)) {}

  // Every patient that is not deleted, whatever the period.
  APIResponse BuildPatientsCSV();
  // `from` and `to` are local days, each optional: the appointments whose visit time (the
  // booked time, else the creation time) lies from the start of `from` to the end of `to`.
  APIResponse BuildAppointmentsCSV(std::string_view from, std::string_view to);
  // Consultations dated from `from` to `to`, both included.
  APIResponse BuildConsultationsCSV(std::string_view from, std::string_view to);
  // Prescriptions, voided ones included, prescribed from `from` to `to`, both included.
  APIResponse BuildPrescriptionsCSV(std::string_view from, std::string_view to);

 private:
  database::Pool* db_;
  std::shared_ptr<const Clock> clock_;
};

// The file of `rows` (the header first) in standard base64 with "=" padding. A row with
// another number of fields than the header is refused.
Result<std::string> encodeCSV(const std::vector<text::CSVRow>& rows);

}  // namespace norvessa::routes::exports

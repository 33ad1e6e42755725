#pragma once

// Every text the import writes into a workbook or an issue, one record per locale, and the
// table from every sheet name of every locale to that sheet's header. Both are built once
// and never change.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::routes::imports {

struct ImportStrings {
  std::string patients_sheet;
  std::string consultations_sheet;
  std::string appointments_sheet;
  std::string instructions_sheet;
  std::string failures_sheet;
  std::string row_number_column;
  std::string reason_column;
  std::string nothing_failed_message;
  // Resuming a stopped import.
  std::string not_imported_reason;
  std::string already_imported_reason;
  std::string patient_uuid_column;

  std::vector<std::string> patients_header;       // 13 columns, A to M
  std::vector<std::string> consultations_header;  // 12 columns, A to L
  std::vector<std::string> appointments_header;   // 5 columns, A to E

  std::vector<std::string> insurance_type_labels;  // beside kInsuranceTypeValues
  std::vector<std::string> visit_type_labels;      // beside kVisitTypeValues

  std::string import_id_required;
  std::string first_name_required;
  std::string dob_format;
  std::string sex_format;
  std::string insurance_type_one_of;
  std::string duplicate_import_id;  // %q: the Import ID, quoted
  std::string unknown_import_id;    // %q: the Import ID, quoted
  std::string consult_date_required;
  std::string consult_date_format;
  std::string consult_time_required;
  std::string consult_time_format;
  std::string follow_up_format;
  std::string sched_date_required;
  std::string sched_date_format;
  std::string sched_time_required;
  std::string sched_time_format;
  std::string past_appointment;
  std::string visit_type_one_of;

  std::vector<std::string> instructions_lines;  // seven
};

inline const std::vector<std::string> kSexValues = {"M", "F"};
inline const std::vector<std::string> kBloodTypes = {"O+", "O-", "A+", "A-",
                                                     "B+", "B-", "AB+", "AB-"};
inline const std::vector<std::string> kInsuranceTypeValues = {"none", "cnas", "casnos"};
inline const std::vector<std::string> kVisitTypeValues = {
    "consultation", "follow_up", "procedure", "vaccination", "certificate", "other"};

// The codes of the table, in this order.
inline constexpr std::string_view kLocaleCodes[] = {"en", "fr", "ar"};

// The texts of `locale` (exact code); any other code, an empty one included, takes French.
const ImportStrings& StringsFor(std::string_view locale);

// Every sheet name of every locale (en, then fr, then ar) to that sheet's header in that
// locale; a name two locales share holds the later locale's header.
const std::map<std::string, std::vector<std::string>, std::less<>>& SheetHeaders();

}  // namespace norvessa::routes::imports

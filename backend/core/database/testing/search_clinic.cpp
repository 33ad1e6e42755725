/*
 * Fills a patients table with a repeatable mix of awkward names, phones and ids, then renames,
 * softly deletes and deletes some rows. The changes run as separate statements after the inserts,
 * so anything that follows the table sees real updates and deletions.
 */
#include "core/database/testing/search_clinic.h"

#include <fmt/format.h>

#include <iterator>
#include <random>
#include <string>

#include "core/database/models/query.h"

namespace norvessa::database::testing {

Status FillSearchClinic(Dbtx& db, int patients) {
  static const char* kLast[] = {"Benali",    "BENALI",   "Bénali",  "benaïssa", "Ben Ali",
                                "Zeroual",   "Haddad",   "Saïdi",   "Aït Ahmed", "N'Diaye",
                                "Le \"Grand\"", "بن علي", "حداد",    "Öztürk",   "Ka"};
  static const char* kFirst[] = {"Karim", "Amina", "Élodie", "Chloé", "Yacine", "كريم",
                                 "أمينة", "Lyès",  "Nadia",  "Omar",  "Li",     "Sarah-Lou"};
  static const char* kPhoneForms[] = {"0550{:06}", "0550 {:06}", "+213 550-{:06}",
                                      "(0550) {:06}", ""};
  static const char* kIdForms[] = {"AB{:06}", "1 0987 {:06}", "ab-{:06}", ""};
  // The generator's sequence is fixed by the standard, and plain remainders are used instead of
  // library distributions, whose results may differ. Adding or reordering a draw changes all later
  // patients.
  std::mt19937 draw(20260331);
  for (int i = 0; i < patients; ++i) {
    const std::string last = kLast[draw() % std::size(kLast)];
    const std::string first = kFirst[draw() % std::size(kFirst)];
    const unsigned number = draw() % 1'000'000;
    // Phone and id share one number: 42 can give "0550000042" and "AB000042". The empty form
    // yields "", which NULLIF stores as NULL.
    const std::string phone = fmt::format(fmt::runtime(kPhoneForms[draw() % 5]), number);
    const std::string id = fmt::format(fmt::runtime(kIdForms[draw() % 4]), number);
    NV_RETURN_IF_ERROR(models::Exec(
        db,
        "INSERT INTO patients (uuid, first_name, last_name, phone_number, national_id) "
        "VALUES (?, ?, NULLIF(?, ''), NULLIF(?, ''), NULLIF(?, ''))",
        fmt::format("p{:05}", i), first, i % 41 == 0 ? std::string() : last, phone, id));
  }
  // Renamed after they were saved: the index must follow the new name.
  NV_RETURN_IF_ERROR(models::Exec(db,
                                  "UPDATE patients SET last_name = 'Renamed', phone_number = "
                                  "'0661 000 111' WHERE id % 17 = 0"));
  // Rows are picked by id, not by the number in the uuid, and the sets overlap: id 221 (13 * 17)
  // is renamed and also softly deleted.
  NV_RETURN_IF_ERROR(models::Exec(
      db, "UPDATE patients SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id % 13 = 0"));
  NV_RETURN_IF_ERROR(models::Exec(db, "DELETE FROM patients WHERE id % 29 = 0"));
  return Ok();
}

}  // namespace norvessa::database::testing

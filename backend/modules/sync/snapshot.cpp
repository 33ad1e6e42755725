/*
 * Builds a record's field name from a column name, one underscore-separated word at a time,
 * dropping empty words.
 */
#include "modules/sync/snapshot.h"

namespace norvessa::sync {

std::string RecordFieldName(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  while (!column.empty()) {
    const std::size_t end = column.find('_');
    std::string_view word = column.substr(0, end);
    // Only a whole word matches: "patient_id" gives "PatientID", while "paid" gives "Paid".
    if (word == "id") {
      out += "ID";
    } else if (!word.empty()) {
      out.push_back(static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]));
      out.append(word.substr(1));
    }
    if (end == std::string_view::npos) break;
    column.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace norvessa::sync

#pragma once

// The SQL functions every connection of the pool carries, for statements, triggers and
// migrations that compare people's names the way the program folds them:
//   nv_fold_name(text)                                      -> the folded name
//   nv_patient_search_key(first, last, national_id, phone)  -> the patient's search key
// A NULL argument reads as empty text.

#include <sqlite3.h>

#include "core/base/error.h"

namespace norvessa::database {

Status RegisterFunctions(sqlite3* db);

}  // namespace norvessa::database

#pragma once

// The SQL functions every connection of the pool carries, for statements, triggers and
// migrations that compare people's names the way the program folds them:
//   nv_fold_name(text)                                      -> the folded name
//   nv_patient_search_key(first, last, national_id, phone)  -> the patient's search key
// A NULL argument reads as empty text. And the identity of a row made from a name
// (core/base/link_id.h), for the statements that name rows alike on every station:
//   nv_link_uuid(name)                                      -> the link UUID, NULL for NULL

#include <sqlite3.h>

#include "core/base/error.h"

namespace norvessa::database {

Status RegisterFunctions(sqlite3* db);

}  // namespace norvessa::database

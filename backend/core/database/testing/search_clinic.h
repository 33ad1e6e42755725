#pragma once

// A clinic whose patients are written the ways real records are, for the tests that compare
// a search through the trigram index with reading every patient: accents and case, Arabic
// names, names changed after they were saved, phones and national ids typed with spaces and
// signs, patients deleted softly and outright. The draws are fixed, so a failure is the same
// failure on every run. Patient uuids are "p00000", "p00001", ...; some are deleted outright.

#include "core/base/error.h"
#include "core/database/pool.h"

namespace norvessa::database::testing {

Status FillSearchClinic(Dbtx& db, int patients);

}  // namespace norvessa::database::testing

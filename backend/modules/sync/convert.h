#pragma once

// Identities the sync engine derives for rows that have none of their own.

#include <string>
#include <string_view>

namespace norvessa::sync {

// The stable identity of a practitioner-drug link row (a favourite or a usage counter):
// the name-based SHA-1 UUID (version 5) of "<practitioner uuid>:<drug uuid>" under the
// link namespace 6b1b5b1a-9f7e-4e9a-8a3b-2f6c9d4a7e10, 36 lower-case characters. Every
// station derives the same id for the same pair, and ids already sent to the cloud were
// derived this way, so neither the namespace nor the name's form may change.
std::string PractitionerDrugLinkID(std::string_view practitioner_uuid,
                                   std::string_view drug_uuid);

}  // namespace norvessa::sync

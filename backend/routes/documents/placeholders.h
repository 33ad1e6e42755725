#pragma once

// The resolution of a document's placeholders: the 22 values of one issue (patient,
// practitioner, clinic, issue date and what the request supplies), and one left-to-right
// pass that puts them in place of their keys. The resolved text is what the document keeps.

#include <array>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/database/models/queries.h"
#include "core/helpers/placeholders.h"
#include "routes/documents/types.h"

namespace norvessa::routes::documents {

// The clinic's name and address as the placeholders print them; empty when none is stored.
struct CabinetDetails {
  std::string name;
  std::string address;
};

// One value per key of helpers::kDocumentPlaceholderKeys, in that order.
using PlaceholderContext = std::array<std::string, helpers::kDocumentPlaceholderKeys.size()>;

// `issue_date` as the document carries it; `clock` gives today for the age in completed
// years. Values go in as they are: nothing is trimmed or escaped.
PlaceholderContext buildPlaceholderContext(std::string_view issue_date,
                                           const models::Patient& patient,
                                           const models::Practitioner& practitioner,
                                           const PlaceholderValues& values,
                                           const CabinetDetails& cabinet, const Clock& clock);

// Every key of the body replaced by its value in one pass; inserted values are not scanned
// again, and bracketed text that is no key stays.
std::string ResolvePlaceholders(std::string_view body, const PlaceholderContext& context);

// "DD/MM/YYYY" of a calendar day, of a stored instant or of an RFC 3339 instant, in the
// zone the text states; "" stays ""; any other text comes back unchanged.
std::string formatDocumentDate(std::string_view text);

// The days from `start` to `end`, both included, when both are calendar days and the count
// is at least 1; else "".
std::string restDays(const std::optional<std::string>& start,
                     const std::optional<std::string>& end);

// The practitioner's title when it has a non-blank character, else the specialty when it
// has one, as stored; else "".
std::string firstNonEmptyDocumentString(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second);

}  // namespace norvessa::routes::documents

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvessa::helpers {

// The form in which names (of people, of a drug's substance) are matched regardless of
// accents, case and spacing: accents removed, upper case, single spaces between words and
// none around them (" Élodie   Benaïssa" -> "ELODIE BENAISSA").
std::string FoldName(std::string_view name);

// Whether two folded names are close enough to report a possible duplicate patient: not
// empty, and identical or with 1 - distance / longer length of at least 0.8, the distance
// being the Levenshtein distance in characters.
bool SimilarNames(std::string_view a, std::string_view b);

// A patient's first name, a space and the last name (none counting as empty), with the
// spaces at either end removed: the name a printed record shows.
std::string FirstThenLastName(std::string_view first_name,
                              const std::optional<std::string>& last_name);

}  // namespace norvessa::helpers

#pragma once

// The folded forms in which people's names and search words are compared: accents, case and
// spacing do not count. Kept below the data layer, which folds patient rows with them.

#include <string>
#include <string_view>
#include <vector>

namespace norvessa::text {

// Accents removed, upper case, single spaces between words and none around them
// (" Élodie   Benaïssa" -> "ELODIE BENAISSA"). Text that is not UTF-8 is upper-cased as it
// is, each bad byte read as U+FFFD.
std::string FoldName(std::string_view name);

// What a patient is found by: the folded first and last name (in that order), the folded
// national id and the phone's digits alone, each part apart from the others so that no
// search word spans two of them.
std::string PatientSearchKey(std::string_view first_name, std::string_view last_name,
                             std::string_view national_id, std::string_view phone_number);

// Whether a word is written as a phone number is: digits and the signs a phone is written
// with ("+", "-", ".", "/", "(", ")"), at least one digit.
bool IsPhoneWord(std::string_view word);
// The digits of a text, in order, nothing else.
std::string Digits(std::string_view text);

// The words of a typed search, folded as the key is; a word made only of digits and the
// signs a phone is written with ("+", "-", ".", "/", "(", ")") stands for its digits alone.
// A patient matches when the key contains every word; no words match everybody.
std::vector<std::string> SearchWords(std::string_view query);

}  // namespace norvessa::text

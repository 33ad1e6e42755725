#pragma once

// Reading a drug name as words, the way the nomenclature writes it: "AMOXICILLINE**
// (SOUS FORME TRIHYDRATEE)", "ISOSORBIDE DINITRATE", "VALPROATE DE SODIUM". The same
// reading serves the catalogue's DCI parts, the thesaurus's substance and class names, a
// typed allergen and a typed DCI, so that two spellings of one substance meet.
//
// A substance matches a part when every one of its words stands in the part, in any
// order, and at least one of them is not a salt or form word of the part; of several
// matching substances the one with the most words wins. This comes after the exact
// look-up of the normalised part (NormalizeDCIPart), which keeps its answers.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvessa::routes::drugs {

// How a part is read: the substance it says it is expressed as, the part without its
// bracketed qualifiers, or the part with the bracket contents kept (an alternative name
// given as "(OU ...)").
enum class PartReading { kExpressedAs, kWithoutBrackets, kWithBrackets };

// The words of a text as read: `all` every word, `core` the words that are not salt or
// form words (CHLORHYDRATE, SODIQUE, DINITRATE, "DE SODIUM", ...: one table for every
// reading). Words are folded (accents removed, upper case), "*" is removed, and texts are
// cut at white space, apostrophes, hyphens and other signs; an elided article or a prefix
// letter ("D'", "L-") and the linking words DE, DU and DES are left out.
struct Words {
  std::vector<std::string> all;
  std::vector<std::string> core;
};

// One DCI part in one reading; nullopt when the reading does not apply (no expressed-as
// text). Every reading drops a "SOUS FORME ..." qualifier and what follows it. Two
// neighbouring words also stand joined unless `joined` is false ("BENZYL PENICILLINE" holds
// BENZYLPENICILLINE).
std::optional<Words> ReadPart(std::string_view part, PartReading reading, bool joined = true);

// The one table of salt and form words. Its first kNormalFormSaltWords entries are those of
// the normal form (NormalizeDCIPart), which the stored pairs are keyed by: they stay as
// they are, and the words added after them serve the reading by words only.
inline constexpr std::size_t kNormalFormSaltWords = 40;
std::span<const std::string_view> NormalFormSaltWords();

// What a folded part says it is expressed as: the text after the leftmost
// "EXP[E]RIME[E] EN " that has at least one character after it.
std::optional<std::string> ExpressedAs(std::string_view folded);

// The text without anything between parentheses (nested ones included) and without the
// parentheses themselves.
std::string WithoutParentheses(std::string_view text);

// The words with a final S or X dropped from each word of more than three letters, so that
// a plural meets its singular ("PENICILLINES" = "PENICILLINE").
std::vector<std::string> Singular(std::vector<std::string> words);

// Words sorted and joined by single spaces, repeats dropped: one text for one set of words.
std::string WordsKey(std::vector<std::string> words);

// The thesaurus's names by their words.
class SubstanceIndex {
 public:
  struct Entry {
    std::vector<std::string> words;  // sorted, no repeats, never empty
    std::string name;                // the longest name written with these words
    std::vector<std::string> keys;   // the normalised names (pair keys) under these words
    std::vector<std::string> classes;
    bool carries = false;  // has a class or a key that some pair names
  };

  // A name of the thesaurus: its words without salt words outside its brackets (a name such
  // as "sodium (citrate de)" keeps what its bracket says). Names with the same words share
  // one entry and pool their keys and classes.
  void Add(std::string_view name, std::string key, const std::vector<std::string>& classes);
  // Marks the entries that can answer a check: with a class, or with one of these keys.
  template <class KeyKnown>
  void Settle(const KeyKnown& is_pair_key) {
    for (auto& e : entries_) {
      e.carries = !e.classes.empty();
      for (const auto& k : e.keys) e.carries = e.carries || is_pair_key(k);
    }
  }

  // The entry that answers for one DCI part: the first reading that finds one, and in that
  // reading the matching entry with the most words (then the longest name). Only entries
  // that carry something are considered; a part of nothing but salt words finds none.
  const Entry* Match(std::string_view part) const;

  std::size_t size() const { return entries_.size(); }

 private:
  const Entry* MatchWords(const Words& words) const;

  std::vector<Entry> entries_;
  std::map<std::vector<std::string>, std::size_t> by_words_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_word_;
};

}  // namespace norvessa::routes::drugs

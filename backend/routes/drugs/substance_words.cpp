/*
 * Reduces substance names to comparable words and finds the known substance that a piece of a DCI
 * speaks of. ReadPart folds a text, settles its brackets, splits it and returns two lists: the
 * words without linking words, and the core, which also loses salt words. SubstanceIndex::Add
 * files each name under its sorted set of words, and Match tries three readings of a part in turn
 * until one hits an entry. Both sides go through the same folding and splitting, so a change to
 * either step shifts names and parts together.
 */
#include "routes/drugs/substance_words.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "core/helpers/names.h"

namespace norvessa::routes::drugs {

namespace {

// Salt, hydrate and form words, as the nomenclature and the thesaurus write them next to a
// substance. Several words stand for one phrase; a phrase is removed as a whole, the
// longer phrases first, before the linking words go.
constexpr std::string_view kSaltWords[] = {
    // the normal form's words (NormalizeDCIPart), in their order
    "CHLORHYDRATE DE", "SULFATE DE", "ACETATE DE", "PHOSPHATE DE", "CITRATE DE", "MALEATE DE",
    "SUCCINATE DE", "BROMURE DE", "CHLORURE DE", "CHLORHYDRATE", "MONOHYDRATE", "DIHYDRATE",
    "TRIHYDRATE", "ANHYDRE", "SODIQUE", "DISODIQUE", "MONOSODIQUE", "POTASSIQUE", "CALCIQUE",
    "SULFATE", "ACETATE", "PHOSPHATE", "TARTRATE", "MALEATE", "FUMARATE", "MESILATE",
    "BESILATE", "CITRATE", "GLUCONATE", "LACTATE", "SUCCINATE", "PIDOLATE", "VALERATE",
    "PROPIONATE", "BENZOATE", "NITRATE", "BROMHYDRATE", "SOUS FORME", "ELEMENT", "BASE",
    // the nomenclature's own spellings
    "DINITRATE", "MONONITRATE", "DICHLORHYDRATE", "CHLOROHYDRATE", "HYDROCHLORIDE",
    "HEMIHYDRATE", "SESQUIHYDRATE", "HEMIPENTAHYDRATE", "CARBONATE", "MICRONISE", "MICRONISEE",
    "CRISTALLISE", "CRISTALLISEE", "CRISTALISE", "CRISTALISEE", "TER BUTYLAMINE",
    "TERT BUTYLAMINE", "ETEXILATE", "DE SODIUM", "SEL DE SODIUM", "SEL DE POTASSIUM",
    "BENZATHINE", "TROMETAMOL", "DIPOTASSIQUE", "TRISODIQUE", "MONOHYDRATEE", "DIHYDRATEE",
    "TRIHYDRATEE"};

// The words up to and including BASE are handed out by NormalFormSaltWords. New spellings go after
// BASE; a word inserted before it moves BASE and breaks the second assertion.
static_assert(std::size(kSaltWords) > kNormalFormSaltWords);
static_assert(kSaltWords[kNormalFormSaltWords - 1] == "BASE");

constexpr std::string_view kLinkingWords[] = {"DE", "DU", "DES"};

bool IsLinking(std::string_view w) {
  return std::find(std::begin(kLinkingWords), std::end(kLinkingWords), w) != std::end(kLinkingWords);
}

// Bytes from 0x80 up count as letters, so a multi-byte character left after folding doesn't split
// its word.
bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c >= 0x80;
}

// The raw words of a folded text, linking words kept (the salt phrases hold them). The
// right single quote (U+2019) counts as an apostrophe.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The three bytes of U+2019 would all pass as word bytes, so the quote has to be tested apart,
    // here and in the loop below.
    const bool quote = text.substr(i, 3) == "\xE2\x80\x99";
    if (!IsWordByte(c) || quote) {
      i += quote ? 3 : 1;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && IsWordByte(static_cast<unsigned char>(text[i])) &&
           text.substr(i, 3) != "\xE2\x80\x99") {
      ++i;
    }
    std::string word(text.substr(start, i - start));
    // Only a single letter before an apostrophe or hyphen is dropped. TER-BUTYLAMINE gives TER and
    // BUTYLAMINE, which the salt phrase of two words then matches.
    const bool elided = i < text.size() && (text[i] == '\'' || text[i] == '-' ||
                                            text.substr(i, 3) == "\xE2\x80\x99");
    if (elided && word.size() == 1) continue;  // D', L', L-ASPARAGINASE
    out.push_back(std::move(word));
  }
  return out;
}

// Built once, on the first call, with the same Tokens that splits the texts, so that phrase and
// text always divide alike.
const std::vector<std::vector<std::string>>& SaltPhrases() {
  static const std::vector<std::vector<std::string>> kPhrases = [] {
    std::vector<std::vector<std::string>> out;
    for (std::string_view w : kSaltWords) out.push_back(Tokens(w));
    // Longer phrases must be tried first. In SULFATE DE SODIUM, "SULFATE DE" goes and SODIUM
    // stays; were SULFATE removed alone, "DE SODIUM" would match next and nothing would be left.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
  }();
  return kPhrases;
}

std::vector<std::string> WithoutLinking(std::vector<std::string> words) {
  std::erase_if(words, [](const std::string& w) { return IsLinking(w); });
  return words;
}

// Scans from left to right and, at each word, drops the first phrase that matches whole. Linking
// words go last because the phrases contain them. A text of salt words only gives an empty list.
std::vector<std::string> WithoutSalts(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    bool removed = false;
    for (const auto& phrase : SaltPhrases()) {
      if (i + phrase.size() <= tokens.size() &&
          std::equal(phrase.begin(), phrase.end(), tokens.begin() + static_cast<long>(i))) {
        i += phrase.size();
        removed = true;
        break;
      }
    }
    if (!removed) out.push_back(tokens[i++]);
  }
  return WithoutLinking(std::move(out));
}

// "SOUS FORME" ends what a part says of its substance.
void CutFormQualifier(std::vector<std::string>& tokens) {
  // AMOXICILLINE SOUS FORME TRIHYDRATEE is cut to AMOXICILLINE. The bound is written as i + 1 so
  // that an empty list can't wrap around.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "SOUS" && tokens[i + 1] == "FORME") {
      tokens.resize(i);
      return;
    }
  }
}

// Appends each pair of neighbours written as one word: A, B, C gains AB and BC. The size is taken
// first, so the appended words are not paired in turn.
void AddJoined(std::vector<std::string>& words) {
  const std::size_t n = words.size();
  for (std::size_t i = 0; i + 1 < n; ++i) words.push_back(words[i] + words[i + 1]);
}

std::string Folded(std::string_view text) {
  std::string folded = helpers::FoldName(text);
  std::replace(folded.begin(), folded.end(), '*', ' ');
  return folded;
}

// Both lists must be sorted, as std::includes requires.
bool ContainsAll(const std::vector<std::string>& sorted_have,
                 const std::vector<std::string>& sorted_need) {
  return std::includes(sorted_have.begin(), sorted_have.end(), sorted_need.begin(),
                       sorted_need.end());
}

std::vector<std::string> SortedUnique(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// The text outside parentheses (nested ones included) and the text inside them, each
// parenthesis made a space.
std::pair<std::string, std::string> SplitBrackets(std::string_view text) {
  // "A(B)C" gives A and C outside and B inside, with spaces where the brackets stood so that words
  // don't run together. A stray closing bracket leaves the depth at 0, and an unclosed one puts
  // the rest inside.
  std::pair<std::string, std::string> out;
  int depth = 0;
  for (char c : text) {
    if (c == '(' || c == ')') {
      depth = c == '(' ? depth + 1 : std::max(depth - 1, 0);
      out.first.push_back(' ');
      out.second.push_back(' ');
    } else {
      (depth == 0 ? out.first : out.second).push_back(c);
    }
  }
  return out;
}

}  // namespace

std::span<const std::string_view> NormalFormSaltWords() {
  return std::span<const std::string_view>(kSaltWords, kNormalFormSaltWords);
}

// Returns what follows "EXPRIME EN", with an optional E after EXP and after RIME, so EXPRIMEE also
// passes: "SULFATE EXPRIME EN FER" gives FER. Expects folded text. Gives nullopt when the phrase
// is missing or nothing follows it.
std::optional<std::string> ExpressedAs(std::string_view text) {
  for (std::size_t p = text.find("EXP"); p != std::string_view::npos;
       p = text.find("EXP", p + 1)) {
    std::size_t j = p + 3;
    if (j < text.size() && text[j] == 'E') ++j;
    if (text.substr(j, 4) != "RIME") continue;
    j += 4;
    if (j < text.size() && text[j] == 'E') ++j;
    if (text.substr(j, 4) != " EN ") continue;
    j += 4;
    if (j < text.size()) return std::string(text.substr(j));
  }
  return std::nullopt;
}

std::string WithoutParentheses(std::string_view text) { return SplitBrackets(text).first; }

// Gives nullopt only when the expressed-as reading is asked for and the text has no such phrase; a
// text without usable words gives empty lists. The form qualifier is cut before the two lists
// part, so neither contains it.
std::optional<Words> ReadPart(std::string_view part, PartReading reading, bool joined) {
  std::string text = Folded(part);
  if (reading == PartReading::kExpressedAs) {
    auto expressed = ExpressedAs(text);
    if (!expressed) return std::nullopt;
    text = std::move(*expressed);
  }
  if (reading == PartReading::kWithBrackets) {
    std::replace(text.begin(), text.end(), '(', ' ');
    std::replace(text.begin(), text.end(), ')', ' ');
  } else {
    text = WithoutParentheses(text);
  }
  std::vector<std::string> tokens = Tokens(text);
  CutFormQualifier(tokens);
  Words out{WithoutLinking(tokens), WithoutSalts(tokens)};
  if (joined) {
    AddJoined(out.all);
    AddJoined(out.core);
  }
  return out;
}

// Drops one final S or X from words longer than three bytes. It also shortens singulars that end
// so, hence both sides of a comparison need it.
std::vector<std::string> Singular(std::vector<std::string> words) {
  for (auto& w : words) {
    if (w.size() > 3 && (w.back() == 'S' || w.back() == 'X')) w.pop_back();
  }
  return words;
}

// Sorting and removing repeats makes the key independent of word order: CLAVULANIQUE ACIDE and
// ACIDE CLAVULANIQUE give the same one.
std::string WordsKey(std::vector<std::string> words) {
  std::string out;
  for (const auto& w : SortedUnique(std::move(words))) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

void SubstanceIndex::Add(std::string_view name, std::string key,
                         const std::vector<std::string>& classes) {
  const std::string folded = Folded(name);
  // Outside its brackets a name loses its salt words; inside, the bracket names the salt
  // that makes the substance ("sodium (citrate de)").
  const auto [outside, inside] = SplitBrackets(folded);
  std::vector<std::string> words = WithoutSalts(Tokens(outside));
  for (auto& w : WithoutLinking(Tokens(inside))) words.push_back(std::move(w));
  std::vector<std::string> salt_names;
  // An acid is also written as its salt: ACIDE VALPROIQUE is VALPROATE.
  if (words.size() == 2 && words[0] == "ACIDE" && words[1].size() > 4 &&
      words[1].ends_with("IQUE")) {
    // VALPROIQUE loses its last four letters and gains ATE, giving VALPROATE. The salt gets an
    // entry of its own with the same key and classes.
    salt_names.push_back(words[1].substr(0, words[1].size() - 4) + "ATE");
  }
  auto add = [&](std::vector<std::string> set) {
    set = SortedUnique(std::move(set));
    if (set.empty()) return;
    // The index offered is the place the new entry will take; if the words are already filed, the
    // existing index comes back and key and classes are merged into that entry without repeats.
    auto [it, added] = by_words_.emplace(set, entries_.size());
    if (added) {
      for (const auto& w : set) by_word_[w].push_back(entries_.size());
      entries_.push_back(Entry{set, std::string(name), {}, {}, false});
    }
    // Taken after the push_back, which may move the entries. The longest name seen is the one
    // kept.
    Entry& e = entries_[it->second];
    if (name.size() > e.name.size()) e.name = std::string(name);
    if (!key.empty() && std::find(e.keys.begin(), e.keys.end(), key) == e.keys.end()) {
      e.keys.push_back(key);
    }
    for (const auto& c : classes) {
      if (std::find(e.classes.begin(), e.classes.end(), c) == e.classes.end()) {
        e.classes.push_back(c);
      }
    }
  };
  add(std::move(words));
  for (auto& s : salt_names) add({std::move(s)});
}

// Candidates come from the core words, but an entry must be found whole in the full list, so an
// entry may itself contain a salt word. A part with only salt words matches nothing. The entry
// with the most words wins, then the longer name, then the one added first.
const SubstanceIndex::Entry* SubstanceIndex::MatchWords(const Words& words) const {
  if (words.core.empty()) return nullptr;
  const std::vector<std::string> all = SortedUnique(words.all);
  const std::vector<std::string> core = SortedUnique(words.core);
  // Only entries that share a core word with the part can match.
  std::set<std::size_t> candidates;
  for (const auto& w : core) {
    auto it = by_word_.find(w);
    if (it != by_word_.end()) candidates.insert(it->second.begin(), it->second.end());
  }
  const Entry* best = nullptr;
  for (std::size_t i : candidates) {
    const Entry& e = entries_[i];
    // Add creates entries with `carries` false, and such entries are passed over until it is set.
    if (!e.carries || !ContainsAll(all, e.words)) continue;
    if (best == nullptr || e.words.size() > best->words.size() ||
        (e.words.size() == best->words.size() && e.name.size() > best->name.size())) {
      best = &e;
    }
  }
  return best;
}

// The expressed-as reading comes first, since it names the substance the dose is counted in;
// bracket contents are read only when the text outside them finds nothing. The pointer leads into
// the index's own entries, so a later Add may invalidate it.
const SubstanceIndex::Entry* SubstanceIndex::Match(std::string_view part) const {
  for (PartReading reading : {PartReading::kExpressedAs, PartReading::kWithoutBrackets,
                              PartReading::kWithBrackets}) {
    auto words = ReadPart(part, reading);
    if (!words) continue;
    if (const Entry* e = MatchWords(*words)) return e;
  }
  return nullptr;
}

}  // namespace norvessa::routes::drugs

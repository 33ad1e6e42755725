// The condition search over a small catalogue: folding on both sides, the prefix matches
// ahead of the others, the paging bounds and the catalogue that failed to load.

#include "routes/conditions/services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace norvessa::routes::conditions {
namespace {

using Codes = std::optional<std::vector<std::string>>;

constexpr std::int64_t kFillers = 60;

// In code order, as the embedded catalogue is. The fillers match none of the searches
// below and bring the catalogue past the largest page.
std::vector<seed::ConditionEntry> Fixture() {
  std::vector<seed::ConditionEntry> entries = {
      {"A00", "Choléra", "Maladies intestinales infectieuses"},
      {"E10", "Diabète sucré de type 1", "Diabète sucré"},
      {"E10.9", "Diabète sucré de type 1, sans complication", "Diabète sucré de type 1"},
      {"E11", "Diabète sucré de type 2", "Diabète sucré"},
      {"E13", "Autres diabètes sucrés précisés", "Diabète sucré"},
      {"E14", "Diabète sucré, sans précision", "Diabète sucré"},
      {"E16", "Hypoglycémie, sans précision", "Anomalies de la glycémie hors diabète"},
      {"H36.0", "Rétinopathie diabétique", "Affections de la rétine"},
      {"H93.1", "Bourdonnement de l'oreille", "Autres affections de l'oreille"},
      {"I51.9", "Cardiopathie, sans précision (maladie du coeur)", "Complications"},
      {"J81", "Oedème pulmonaire", "Autres maladies respiratoires"},
      {"K35", "Appendicite aiguë du caecum", "Maladies de l'appendice"},
      {"O24.4", "Diabète sucré survenant au cours de la grossesse", "Diabète sucré"},
      {"R60.0", "Oedème localisé", "Oedème, non classé ailleurs"},
      {"Z83.3", "Antécédents familiaux de diabète sucré", "Antécédents familiaux"},
  };
  for (std::int64_t i = 0; i < kFillers; ++i) {
    entries.push_back(
        {fmt::format("Z99.{:02}", i), fmt::format("Surveillance numéro {}", i), "Surveillance"});
  }
  return entries;
}

const std::int64_t kCatalogueSize = static_cast<std::int64_t>(Fixture().size());

Codes CodesOf(const SearchConditionsResponse& r) {
  if (!r.entries) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *r.entries) out.push_back(e.code);
  return out;
}

// The codes of catalogue positions [from, to).
std::vector<std::string> CodesBetween(std::int64_t from, std::int64_t to) {
  auto all = Fixture();
  std::vector<std::string> out;
  for (std::int64_t i = from; i < to; ++i) out.push_back(all[static_cast<std::size_t>(i)].code);
  return out;
}

std::vector<std::string> FirstCodes(std::int64_t n) { return CodesBetween(0, n); }

TEST(FoldConditionText, LigaturesAndApostropheOnTopOfNameFolding) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Œdème   localisé ", "OEDEME LOCALISE"},
      {"œdème", "OEDEME"},
      {"Oedème", "OEDEME"},
      {"cœur", "COEUR"},
      {"cæcum", "CAECUM"},
      {"ÆGYPTE", "AEGYPTE"},
      {"l’oreille", "L'OREILLE"},
      {"l'oreille", "L'OREILLE"},
      {"Diabète", "DIABETE"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(FoldConditionText(text), want) << text;
}

TEST(ConditionSearch, MatchesLabelsPrefixFirstThenContained) {
  struct Case {
    std::string search;
    Codes want;
  };
  const Case cases[] = {
      // The labels beginning with it, then those holding it further in, each in code order.
      {"diabete", std::vector<std::string>{"E10", "E10.9", "E11", "E14", "O24.4", "E13", "Z83.3"}},
      {"DIABÈTE", std::vector<std::string>{"E10", "E10.9", "E11", "E14", "O24.4", "E13", "Z83.3"}},
      {"  diabète   sucré ",
       std::vector<std::string>{"E10", "E10.9", "E11", "E14", "O24.4", "Z83.3"}},
      {"diabétique", std::vector<std::string>{"H36.0"}},
      // Typed with the ligature or written out, against a catalogue that writes it out.
      {"œdème", std::vector<std::string>{"J81", "R60.0"}},
      {"OEDEME", std::vector<std::string>{"J81", "R60.0"}},
      {"Œdème localisé", std::vector<std::string>{"R60.0"}},
      {"cœur", std::vector<std::string>{"I51.9"}},
      {"cæcum", std::vector<std::string>{"K35"}},
      {"l’oreille", std::vector<std::string>{"H93.1"}},
      {"L'OREILLE", std::vector<std::string>{"H93.1"}},
      // Codes and categories are not searched.
      {"E11", std::nullopt},
      {"glycémie hors", std::nullopt},
      {"Affections de la rétine", std::nullopt},
      {"tuberculose", std::nullopt},
  };
  const ConditionService service(Fixture());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    auto r = service.Search(c.search, 1, 50);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(CodesOf(r.data), c.want);
    const std::int64_t total = c.want ? static_cast<std::int64_t>(c.want->size()) : 0;
    EXPECT_EQ(r.data.pagination.total, total);
    EXPECT_EQ(r.data.pagination.total_pages, total > 0 ? 1 : 0);
    EXPECT_FALSE(r.data.pagination.has_more);
  }
}

TEST(ConditionSearch, PagingBounds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  const std::int64_t pages_of_20 = (kCatalogueSize + 19) / 20;
  struct Case {
    std::string search;
    std::int64_t page, per_page;
    Codes want;
    std::int64_t want_page, want_per_page, want_total, want_pages;
    bool want_more;
  };
  const std::vector<Case> cases = {
      // Blanks give the catalogue in its order.
      {"   ", 1, 0, FirstCodes(20), 1, 20, kCatalogueSize, pages_of_20, true},
      {"", 1, 20, FirstCodes(20), 1, 20, kCatalogueSize, pages_of_20, true},
      // The page size: 20 below 1, at most 50.
      {"", 1, 100, FirstCodes(50), 1, 50, kCatalogueSize, 2, true},
      {"", 1, -3, FirstCodes(20), 1, 20, kCatalogueSize, pages_of_20, true},
      {"", 1, 1, FirstCodes(1), 1, 1, kCatalogueSize, kCatalogueSize, true},
      // The page: 1 below 1.
      {"", 0, 20, FirstCodes(20), 1, 20, kCatalogueSize, pages_of_20, true},
      {"", -7, 20, FirstCodes(20), 1, 20, kCatalogueSize, pages_of_20, true},
      // The last page, then past it: an empty list, not null.
      {"", pages_of_20, 20, CodesBetween((pages_of_20 - 1) * 20, kCatalogueSize), pages_of_20, 20,
       kCatalogueSize, pages_of_20, false},
      {"", pages_of_20 + 1, 20, std::vector<std::string>{}, pages_of_20 + 1, 20, kCatalogueSize,
       pages_of_20, false},
      // Pages too far out to count to are past the last, not wrapped round to an early one.
      {"", kFar, 20, std::vector<std::string>{}, kFar, 20, kCatalogueSize, pages_of_20, false},
      {"", kMax, 50, std::vector<std::string>{}, kMax, 50, kCatalogueSize, 2, false},
      {"diabete", kFar, 5, std::vector<std::string>{}, kFar, 5, 7, 2, false},
      // The contained matches carry on over the page boundary.
      {"diabete", 1, 5, std::vector<std::string>{"E10", "E10.9", "E11", "E14", "O24.4"}, 1, 5, 7, 2,
       true},
      {"diabete", 2, 5, std::vector<std::string>{"E13", "Z83.3"}, 2, 5, 7, 2, false},
      {"diabete", 3, 5, std::vector<std::string>{}, 3, 5, 7, 2, false},
      // Nothing matched: null, whatever the page.
      {"E11", 1, 20, std::nullopt, 1, 20, 0, 0, false},
      {"E11", 3, 100, std::nullopt, 3, 50, 0, 0, false},
  };
  const ConditionService service(Fixture());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.search << "' " << c.page << "/" << c.per_page);
    auto r = service.Search(c.search, c.page, c.per_page);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(CodesOf(r.data), c.want);
    EXPECT_EQ(r.data.pagination.page, c.want_page);
    EXPECT_EQ(r.data.pagination.per_page, c.want_per_page);
    EXPECT_EQ(r.data.pagination.total, c.want_total);
    EXPECT_EQ(r.data.pagination.total_pages, c.want_pages);
    EXPECT_EQ(r.data.pagination.has_more, c.want_more);
  }
}

TEST(ConditionSearch, EntriesKeepTheirLabelAndCategoryAsStored) {
  const ConditionService service(Fixture());
  auto r = service.Search("oedeme loc", 1, 20);
  ASSERT_TRUE(r.data.entries);
  ASSERT_EQ(r.data.entries->size(), 1u);
  const auto& e = r.data.entries->front();
  EXPECT_EQ(e.code, "R60.0");
  EXPECT_EQ(e.label, "Oedème localisé");
  EXPECT_EQ(e.category, "Oedème, non classé ailleurs");
  EXPECT_EQ(jsonrec::ToJson(r), (Json{{"success", true},
                                      {"message", ""},
                                      {"data",
                                       {{"entries",
                                         {{{"code", "R60.0"},
                                           {"label", "Oedème localisé"},
                                           {"category", "Oedème, non classé ailleurs"}}}},
                                        {"pagination",
                                         {{"page", 1},
                                          {"perPage", 20},
                                          {"total", 1},
                                          {"totalPages", 1},
                                          {"hasMore", false}}}}}}));
  EXPECT_EQ(jsonrec::ToJson(service.Search("E11", 1, 20))["data"]["entries"], nullptr);
}

class ConditionCatalogueLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override { log::SetSink(prev_); }
  log::Sink prev_;
  std::vector<std::string> lines_;
};

TEST_F(ConditionCatalogueLoad, FailureLoggedOnceAndEverySearchFindsNothing) {
  const ConditionService service = NewConditionService(
      std::unexpected(MakeError("the embedded CIM-10-FR condition catalogue is empty")));
  const std::vector<std::string> want_lines = {
      "conditions: failed to load the condition catalogue: the embedded CIM-10-FR condition "
      "catalogue is empty"};
  EXPECT_EQ(lines_, want_lines);
  const std::pair<std::string, std::int64_t> searches[] = {{"", 1}, {"diabete", 1}, {"  ", 3}};
  for (const auto& [search, page] : searches) {
    SCOPED_TRACE(search);
    auto r = service.Search(search, page, 20);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.data.entries.has_value());
    EXPECT_EQ(r.data.pagination.total, 0);
    EXPECT_EQ(r.data.pagination.total_pages, 0);
    EXPECT_FALSE(r.data.pagination.has_more);
  }
  EXPECT_EQ(lines_, want_lines);  // the searches add nothing
}

TEST_F(ConditionCatalogueLoad, EmbeddedCatalogueLoadsSilentlyInCodeOrder) {
  auto loaded = seed::LoadConditionCatalog();
  ASSERT_TRUE(loaded) << loaded.error().message;
  const auto size = static_cast<std::int64_t>(loaded->size());
  const ConditionService service = NewConditionService(std::move(loaded));
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(service.Search("", 1, 20).data.pagination.total, size);
  auto r = service.Search("diabète sucré de type", 1, 20);
  ASSERT_TRUE(r.data.entries);
  ASSERT_FALSE(r.data.entries->empty());
  EXPECT_EQ(r.data.entries->front().code, "E10");
  EXPECT_FALSE(service.Search("E11", 1, 20).data.entries.has_value());
}

}  // namespace
}  // namespace norvessa::routes::conditions

#include "core/helpers/audit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace norvessa::helpers {
namespace {

TEST(ChangeBuildersTest, Texts) {
  struct Case {
    const char* name;
    FieldChange got;
    std::string old_text, new_text;
  };
  const std::vector<Case> cases = {
      {"Changed keeps empty", Changed("motif", "", "Toux"), "", "Toux"},
      {"ChangedPtr absent and empty", ChangedPtr("w", std::nullopt, ""), "\u2014", "\u2014"},
      {"ChangedPtr absent and A", ChangedPtr("w", std::nullopt, "A"), "\u2014", "A"},
      {"ChangedBool", ChangedBool("active", false, true), "no", "yes"},
      {"ChangedFloat", ChangedFloat("price", 12.5, 0), "12.50", "0.00"},
      {"ChangedFloat rounds", ChangedFloat("price", 12.5, 12.506), "12.50", "12.51"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Old, c.old_text) << c.name;
    EXPECT_EQ(c.got.New, c.new_text) << c.name;
  }
}

TEST(BuildChangeSetTest, DetailsAndJson) {
  struct Case {
    const char* name;
    std::vector<FieldChange> changes;
    std::optional<std::string> details;
    std::optional<std::string> json;
  };
  const std::vector<Case> cases = {
      {"nothing given", {}, std::nullopt, std::nullopt},
      {"unchanged items only",
       {ChangedPtr("weight", std::nullopt, ""), ChangedFloat("price", 12.5, 12.50),
        Changed("motif", "Toux", "Toux")},
       std::nullopt,
       std::nullopt},
      {"one changed item, no separator",
       {Changed("motif", "Toux", "Fi\u00e8vre"), Changed("plan", "x", "x")},
       "motif: Toux \u2192 Fi\u00e8vre",
       R"([{"Field":"motif","Old":"Toux","New":"Fièvre"}])"},
      {"two changed items, one set where it was empty",
       {Changed("motif", "Toux", "Fi\u00e8vre"), ChangedPtr("weight", std::nullopt, "72")},
       "motif: Toux \u2192 Fi\u00e8vre; weight: \u2014 \u2192 72",
       R"([{"Field":"motif","Old":"Toux","New":"Fièvre"},{"Field":"weight","Old":"—","New":"72"}])"},
      {"emptied field",
       {ChangedPtr("notes", std::string("vu"), std::string(""))},
       "notes: vu \u2192 \u2014",
       R"([{"Field":"notes","Old":"vu","New":"—"}])"},
      {"markup escaped in JSON only",
       {Changed("notes", "<b>a & b</b>", "\"q\"")},
       "notes: <b>a & b</b> \u2192 \"q\"",
       R"([{"Field":"notes","Old":"\u003cb\u003ea \u0026 b\u003c/b\u003e","New":"\"q\""}])"},
  };
  for (const auto& c : cases) {
    auto set = BuildChangeSet(c.changes);
    EXPECT_EQ(DiffDetails(c.changes), c.details) << c.name;
    if (!c.details) {
      EXPECT_FALSE(set.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(set.has_value()) << c.name;
    EXPECT_EQ(set->Details, c.details) << c.name;
    EXPECT_EQ(set->Changes, c.json) << c.name;
  }
}

struct StoredEntry {
  std::string EmployeeUuid, OperationType, EntityType, EntityUuid;
  std::optional<std::string> Details, Changes;
  std::string Uuid;
  static constexpr std::array<std::string_view, 7> kColumns{
      "employee_uuid", "operation_type", "entity_type", "entity_uuid",
      "details",       "changes",        "uuid"};
  auto Fields() {
    return models::Tie(EmployeeUuid, OperationType, EntityType, EntityUuid, Details, Changes, Uuid);
  }
};

class AuditWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    auto emp = db_->InsertEmployee("doc", "doctor");
    ASSERT_TRUE(emp) << emp.error().message;
    employee_ = *emp;
  }

  std::vector<StoredEntry> Entries() {
    auto rows = models::QueryMany<StoredEntry>(
        db_->pool(),
        "SELECT employee_uuid, operation_type, entity_type, entity_uuid, details, changes, uuid "
        "FROM audit_logs ORDER BY id");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<StoredEntry>{};
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
  std::string employee_;
  const std::string entity_ = "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b";
};

TEST_F(AuditWriterTest, UpdateWithChangesStoresDetailsAndJson) {
  LogAuditWithChanges(db_->pool(), employee_, "update", "consultation", entity_,
                      {Changed("motif", "Toux", "<i>F</i>")});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].EmployeeUuid, employee_);
  EXPECT_EQ(entries[0].OperationType, "update");
  EXPECT_EQ(entries[0].EntityType, "consultation");
  EXPECT_EQ(entries[0].EntityUuid, entity_);
  EXPECT_EQ(entries[0].Details, "motif: Toux \u2192 <i>F</i>");
  EXPECT_EQ(entries[0].Changes,
            R"([{"Field":"motif","Old":"Toux","New":"\u003ci\u003eF\u003c/i\u003e"}])");
  EXPECT_EQ(entries[0].Uuid.size(), 36u);
  EXPECT_EQ(entries[0].Uuid[14], '7');
}

TEST_F(AuditWriterTest, UpdateWithoutChangeStoresNullDetailsAndChanges) {
  LogAuditWithChanges(db_->pool(), employee_, "update", "patient", entity_,
                      {Changed("a", "x", "x"), ChangedBool("b", true, true)});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Details, std::nullopt);
  EXPECT_EQ(entries[0].Changes, std::nullopt);
}

TEST_F(AuditWriterTest, LogAuditStoresDetailsOnly) {
  LogAudit(db_->pool(), employee_, "delete", "patient", entity_, std::string("doublon"));
  LogAudit(db_->pool(), employee_, "view", "patient", entity_, std::nullopt);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Details, "doublon");
  EXPECT_EQ(entries[0].Changes, std::nullopt);
  EXPECT_EQ(entries[1].OperationType, "view");
  EXPECT_EQ(entries[1].Details, std::nullopt);
}

TEST_F(AuditWriterTest, WithoutActorOrEntityNothingIsWrittenOrLogged) {
  std::vector<std::string> lines;
  auto prev = log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  LogAudit(db_->pool(), "", "view", "patient", entity_, std::nullopt);
  LogAudit(db_->pool(), employee_, "view", "patient", "", std::nullopt);
  LogAuditWithChanges(db_->pool(), "", "update", "patient", entity_, {Changed("a", "x", "y")});
  LogAuditWithChanges(db_->pool(), employee_, "update", "patient", "", {Changed("a", "x", "y")});
  log::SetSink(prev);
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(AuditWriterTest, FailedInsertIsLoggedAndNotRaised) {
  struct Logged {
    log::Level level;
    std::string msg;
    std::vector<log::Field> fields;
  };
  std::vector<Logged> entries;
  auto prev = log::SetEntrySink([&](log::Level level, std::string_view msg,
                                    std::vector<log::Field> fields) {
    entries.push_back({level, std::string(msg), std::move(fields)});
  });
  // An employee that does not exist fails the insert on its foreign key.
  LogAudit(db_->pool(), "0190a1b2-0000-7000-8000-000000000000", "view", "patient", entity_,
           std::nullopt);
  log::SetEntrySink(prev);
  EXPECT_TRUE(Entries().empty());
  bool found = false;
  for (const auto& e : entries) {
    if (e.msg != "failed to write audit log") continue;
    found = true;
    EXPECT_EQ(e.level, log::Level::kError);
    std::string error;
    for (const auto& f : e.fields) {
      if (f.key == "error" && f.value.is_string()) error = f.value.get<std::string>();
    }
    EXPECT_NE(error.find("FOREIGN KEY"), std::string::npos) << error;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace norvessa::helpers

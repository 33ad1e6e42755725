// Of the store suite: what the restore reads rely on. A stored deletion record takes the
// row it names out of its own account and kind only, and the restore status tells an
// account that holds a restorable row from one that does not.

#include "cloud/batch.h"
#include "cloud/deletions.h"
#include "cloud/restore.h"
#include "cloud/store_suite.h"

namespace norvessa::cloud {
namespace {

// Only kind, id, stamp and document vary between rows; the time and "inst-1" are fixed, so no
// result here can depend on them.
StoredRow RowOf(std::string kind, std::string id, std::int64_t stamp, std::string document) {
  return StoredRow{std::move(kind), std::move(id), "2026-03-01T10:00:00.000Z",
                   stamp,           "inst-1",      std::move(document)};
}

// Ids keep the order RowsAfter gives them, and callers compare whole vectors, so "sc-1" (stamp
// 1001) has to come before "sc-2" (1002). A failed read is reported through EXPECT_TRUE, since a
// gtest ASSERT cannot be used in a function that returns a value.
std::vector<std::string> Present(Store& store, const std::string& account,
                                 const std::string& kind) {
  std::vector<std::string> ids;
  EXPECT_TRUE(store.WithAccount(account, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto rows, tx.RowsAfter(kind, 0, 200, ""));
    for (const auto& r : rows) ids.push_back(r.id);
    return Ok();
  }));
  return ids;
}

TEST_P(StoreSuite, ADeletionRecordRemovesOnlyTheRowItNamesInItsOwnAccount) {
  for (const std::string account : {"acc-a", "acc-b"}) {
    ASSERT_TRUE(store().WithAccount(account, [](AccountTx& tx) -> Status {
      NV_RETURN_IF_ERROR(tx.PutRow(RowOf("serviceComponents", "sc-1", 1001, "{}")));
      NV_RETURN_IF_ERROR(tx.PutRow(RowOf("serviceComponents", "sc-2", 1002, "{}")));
      // The same id under a second kind shows up a removal that matches on id alone.
      return tx.PutRow(RowOf("conventionServices", "sc-1", 1003, "{}"));
    }));
  }
  struct Case {
    std::string name, document;
    std::vector<std::string> components_left;
  };
  // The cases share one store and nothing is put back between them, so the case that removes
  // "sc-1" must stay last: the earlier ones expect both rows.
  const std::vector<Case> cases = {
      {"an entity type that names no kind",
       R"({"entityType":"patient_rows","entityId":"sc-1","deletedAt":"2026-03-02T00:00:00Z"})",
       {"sc-1", "sc-2"}},
      {"no entity id",
       R"({"entityType":"service_components","deletedAt":"2026-03-02"})",
       {"sc-1", "sc-2"}},
      {"a row not stored",
       R"({"entityType":"service_components","entityId":"sc-9","deletedAt":"2026-03-02"})",
       {"sc-1", "sc-2"}},
      {"the named row",
       R"({"entityType":"service_components","entityId":"sc-1","deletedAt":"2026-03-02"})",
       {"sc-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) {
      // The record's own id, "x", plays no part in the match. The target comes from the document,
      // where "service_components" with "sc-1" leads to the row kept under kind
      // "serviceComponents".
      std::vector<StoredRow> records{RowOf("syncDeletions", "x", 2000, c.document)};
      return SettleDeletions(tx, *sync::wire::KindOfPushKey("syncDeletions"), records);
    }));
    EXPECT_EQ(Present(store(), "acc-a", "serviceComponents"), c.components_left);
  }
  // Checked after all the cases, so a stray removal by any of them would show here.
  EXPECT_EQ(Present(store(), "acc-a", "conventionServices"), std::vector<std::string>{"sc-1"});
  EXPECT_EQ(Present(store(), "acc-b", "serviceComponents"),
            (std::vector<std::string>{"sc-1", "sc-2"}));
}

TEST_P(StoreSuite, TheRestoreStatusCountsRestorableKindsOnly) {
  // A failed status read already fails the test in EXPECT_TRUE; value_or then gives false so that
  // the remaining checks can still run.
  auto enabled = [&](const std::string& account) {
    auto e = RestoreEnabled(store(), account);
    EXPECT_TRUE(e) << e.error().message;
    return e.value_or(false);
  };
  EXPECT_FALSE(enabled("acc-a"));
  // Deletion records and payment revisions are never restored.
  ASSERT_TRUE(store().WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(RowOf("syncDeletions", "uploads:u-1", 1001, "{}")));
    return tx.PutRow(RowOf("paymentRevisions", "r-1", 1002, "{}"));
  }));
  EXPECT_FALSE(enabled("acc-a"));
  // One row with stamp 1 is enough to turn the status on.
  ASSERT_TRUE(store().WithAccount(
      "acc-b", [](AccountTx& tx) { return tx.PutRow(RowOf("notifications", "n-1", 1, "{}")); }));
  EXPECT_FALSE(enabled("acc-a")) << "another account's row";
  EXPECT_TRUE(enabled("acc-b")) << "the last kind of the list";
}

}  // namespace
}  // namespace norvessa::cloud

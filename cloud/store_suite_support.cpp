// Of the store suite: the support area of each account (conversation, messages, screenshots
// and submitted log entries).

#include <string>
#include <vector>

#include "cloud/store_suite.h"

namespace norvessa::cloud {
namespace {

// The support area keeps each clinic's conversation, screenshots and log entries apart,
// hands an attachment to one message only, and keeps a log entry once per device and hash.
TEST_P(StoreSuite, TheSupportAreaKeepsClinicsApartAndEntriesOnce) {
  Store* store = &this->store();
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);  // bytes of any value
  SupportAttachment shot{"att-1", "", "image/png", 10, "2026-01-02T00:00:00.000Z"};
  ASSERT_TRUE(store->PutSupportAttachment("acc-a", shot, png));
  auto found = store->FindSupportAttachmentData("att-1");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->second, png);
  EXPECT_EQ((*found)->first, shot);

  auto message = [](std::string id, std::string key, std::vector<SupportAttachment> a) {
    return SupportMessage{std::move(id), "conv-a", "clinic", "Clinic", "inst-1", "hello",
                          "2026-01-02T00:00:00.000Z", std::move(key), std::move(a)};
  };
  // Another clinic cannot see or take it.
  ASSERT_TRUE(store->WithAccount("acc-b", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto theirs, tx.FindSupportAttachment("att-1"));
    EXPECT_FALSE(theirs.has_value());
    EXPECT_FALSE(tx.AddSupportMessage(message("m-b", "", {shot})));
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutSupportConversation(
        {"conv-a", "open", 0, 1, "2026-01-02T00:00:00.000Z", std::nullopt}));
    NV_RETURN_IF_ERROR(tx.AddSupportMessage(message("m-1", "k-1", {shot})));
    // Once sent, the attachment is not the next message's.
    EXPECT_FALSE(tx.AddSupportMessage(message("m-2", "", {shot})));
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    // One message per installation and key.
    EXPECT_FALSE(tx.AddSupportMessage(message("m-3", "k-1", {})));
    NV_ASSIGN_OR_RETURN(auto again, tx.FindSupportMessageByKey("inst-1", "k-1"));
    EXPECT_TRUE(again && again->id == "m-1" && again->attachments.size() == 1);
    NV_ASSIGN_OR_RETURN(auto other, tx.FindSupportMessageByKey("inst-2", "k-1"));
    EXPECT_FALSE(other.has_value());
    for (int i = 0; i < 5; ++i) {
      NV_RETURN_IF_ERROR(tx.AddSupportMessage(message("n-" + std::to_string(i), "", {})));
    }
    NV_ASSIGN_OR_RETURN(auto latest, tx.LatestSupportMessages(3));
    EXPECT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest.front().id, "n-2");  // the newest three, oldest first
    EXPECT_EQ(latest.back().id, "n-4");
    NV_ASSIGN_OR_RETURN(auto all, tx.LatestSupportMessages(500));
    EXPECT_EQ(all.front().id, "m-1");
    EXPECT_EQ(all.front().attachments.size(), 1u);
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-b", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto none, tx.FindSupportConversation());
    EXPECT_FALSE(none.has_value());
    NV_ASSIGN_OR_RETURN(auto messages, tx.LatestSupportMessages(500));
    EXPECT_TRUE(messages.empty());
    return Ok();
  }));
  auto listing = store->ListSupportConversations();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->front().account_id, "acc-a");
  EXPECT_EQ(listing->front().conversation.staff_unread, 1);

  // Log entries: once per device and hash, pruned by the time they arrived.
  auto entry = [](std::string device, std::string hash, std::string time, std::string at) {
    return SupportLogEntry{std::move(device), std::move(hash), std::move(time), "info", "app",
                           "m", "{}", std::move(at)};
  };
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(bool first, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-01-01")));
    NV_ASSIGN_OR_RETURN(bool again, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-02-01")));
    NV_ASSIGN_OR_RETURN(bool device2, tx.AddSupportLogEntry(entry("d2", "h1", "t2", "2026-02-01")));
    EXPECT_TRUE(first);
    EXPECT_FALSE(again);
    EXPECT_TRUE(device2);
    return Ok();
  }));
  EXPECT_EQ(store->SupportLogEntries("acc-a", "", 500)->size(), 2u);
  EXPECT_EQ(store->SupportLogEntries("acc-a", "t1", 500)->size(), 1u);
  EXPECT_EQ(store->SupportLogEntries("acc-b", "", 500)->size(), 0u);
  ASSERT_TRUE(store->WithAccount(
      "acc-a", [&](AccountTx& tx) { return tx.PruneSupportLogEntries("2026-01-15"); }));
  auto left = store->SupportLogEntries("acc-a", "", 500);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().device_id, "d2");
}

}  // namespace
}  // namespace norvessa::cloud

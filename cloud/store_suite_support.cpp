// Of the store suite: the support area of each account (conversation, messages, screenshots
// and submitted log entries).

#include <array>
#include <string>
#include <vector>

#include "cloud/store_suite.h"

namespace norvessa::cloud {
namespace {

// The support area keeps each clinic's conversation, screenshots and log entries apart,
// hands an attachment to one message only, and keeps a log entry once per device and hash.
TEST_P(StoreSuite, TheSupportAreaKeepsClinicsApartAndEntriesOnce) {
  // The local variable hides the suite's method of the same name, so the call needs `this->`; a
  // plain `store()` here would name the pointer being declared.
  Store* store = &this->store();
  // The length is passed because the ninth byte is zero: built from the literal alone, the string
  // would end after eight bytes and the test would no longer show that a zero and 0xff survive
  // storage. It also matches the size of 10 given to the attachment below.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);  // bytes of any value
  SupportAttachment shot{"att-1", "", "image/png", 10, "2026-01-02T00:00:00.000Z"};
  ASSERT_TRUE(store->PutSupportAttachment("acc-a", shot, png));
  // This lookup takes no account. Its result has two layers: the outer one says whether the read
  // worked, the inner one whether such an attachment exists, and both must hold before the pair of
  // attachment and bytes is read.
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
    // The same id that the store-wide lookup just found is absent inside acc-b's transaction, so
    // an account's transaction sees only its own attachments.
    NV_ASSIGN_OR_RETURN(auto theirs, tx.FindSupportAttachment("att-1"));
    EXPECT_FALSE(theirs.has_value());
    EXPECT_FALSE(tx.AddSupportMessage(message("m-b", "", {shot})));
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    // The conversation is stored with a staff_unread of 1, which the listing further down reads
    // back.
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
    // The refused m-3 must not have replaced the first message: the key still leads to m-1, with
    // the one screenshot it was sent with.
    NV_ASSIGN_OR_RETURN(auto again, tx.FindSupportMessageByKey("inst-1", "k-1"));
    EXPECT_TRUE(again && again->id == "m-1" && again->attachments.size() == 1);
    // The same key under another installation finds nothing, so two stations of one clinic may
    // pick equal keys without clashing.
    NV_ASSIGN_OR_RETURN(auto other, tx.FindSupportMessageByKey("inst-2", "k-1"));
    EXPECT_FALSE(other.has_value());
    for (int i = 0; i < 5; ++i) {
      NV_RETURN_IF_ERROR(tx.AddSupportMessage(message("n-" + std::to_string(i), "", {})));
    }
    // Six messages are stored by now, m-1 and n-0 to n-4, and they share one creation time, so
    // time alone can't decide which three are the latest or how they are ordered.
    NV_ASSIGN_OR_RETURN(auto latest, tx.LatestSupportMessages(3));
    EXPECT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest.front().id, "n-2");  // the newest three, oldest first
    EXPECT_EQ(latest.back().id, "n-4");
    // A limit above the six stored messages is no error; the list then reaches back to m-1, which
    // still has its screenshot.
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
  // The listing spans the accounts. It has one line because acc-b, whose message was refused,
  // never got a conversation.
  auto listing = store->ListSupportConversations();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->front().account_id, "acc-a");
  // Still 1 after six stored clinic messages: AddSupportMessage does not touch the unread counts,
  // so whoever adds a message must store the new count too.
  EXPECT_EQ(listing->front().conversation.staff_unread, 1);

  // Log entries: once per device and hash, pruned by the time they arrived.
  auto entry = [](std::string device, std::string hash, std::string time, std::string at) {
    // An entry has two times: `time` is what the listing filters on, while the last field is the
    // arrival time that pruning goes by.
    return SupportLogEntry{std::move(device), std::move(hash), std::move(time), "info", "app",
                           "m", "{}", std::move(at)};
  };
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    // The second call repeats device d1 and hash h1 with a later arrival and reports false, which
    // is not a failure. The third has the same hash from d2 and counts as new.
    NV_ASSIGN_OR_RETURN(bool first, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-01-01")));
    NV_ASSIGN_OR_RETURN(bool again, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-02-01")));
    NV_ASSIGN_OR_RETURN(bool device2, tx.AddSupportLogEntry(entry("d2", "h1", "t2", "2026-02-01")));
    EXPECT_TRUE(first);
    EXPECT_FALSE(again);
    EXPECT_TRUE(device2);
    return Ok();
  }));
  EXPECT_EQ(store->SupportLogEntries("acc-a", "", 500)->size(), 2u);
  // The bound is exclusive: of the entries at t1 and t2, asking from t1 gives only the one at t2.
  EXPECT_EQ(store->SupportLogEntries("acc-a", "t1", 500)->size(), 1u);
  EXPECT_EQ(store->SupportLogEntries("acc-b", "", 500)->size(), 0u);
  // The cutoff lies between the two arrivals, so d1's entry of January 1 goes and d2's of February
  // 1 stays. It also shows that the repeat sent on February 1 did not renew the arrival time of
  // d1's entry, or both would be left.
  ASSERT_TRUE(store->WithAccount(
      "acc-a", [&](AccountTx& tx) { return tx.PruneSupportLogEntries("2026-01-15"); }));
  auto left = store->SupportLogEntries("acc-a", "", 500);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().device_id, "d2");
}


// A refused message leaves its transaction as it was: the message is not kept and the
// attachments it named stay unsent, so the transaction still commits what it did before.
TEST_P(StoreSuite, ARefusedSupportMessageWritesNothing) {
  auto shot = [](std::string id) {
    return SupportAttachment{std::move(id), "", "image/png", 1, "2026-01-02T00:00:00.000Z"};
  };
  ASSERT_TRUE(store().PutSupportAttachment("acc-a", shot("att-a"), "a"));
  ASSERT_TRUE(store().PutSupportAttachment("acc-b", shot("att-b"), "b"));
  struct Case {
    // The name labels a failed expectation and also becomes part of the message id, so no case can
    // be refused merely for reusing an id.
    std::string name;
    std::vector<std::string> attachments;
  };
  // In each case att-a comes first and could be sent on its own; the trouble lies in the second
  // id. A store that marked attachments one by one while checking would leave att-a marked as
  // sent.
  const std::vector<Case> cases = {
      {"another clinic's after an unsent one", {"att-a", "att-b"}},
      {"an unsent one named twice", {"att-a", "att-a"}},
      {"an unknown one", {"att-a", "att-none"}},
  };
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutSupportConversation(
        {"conv-a", "open", 0, 0, "2026-01-02T00:00:00.000Z", std::nullopt}));
    for (const auto& c : cases) {
      SupportMessage m{"m-" + c.name, "conv-a", "clinic", "Clinic", "inst-1", "hello",
                       "2026-01-02T00:00:00.000Z", "", {}};
      // The attachments are built here rather than read back, so even att-b and att-none look like
      // ordinary unsent ones. The store has to judge by its own records, not by what the caller
      // passes.
      for (const auto& id : c.attachments) m.attachments.push_back(shot(id));
      // The failure is checked but not returned, so the transaction goes on to the next case and
      // finally commits.
      EXPECT_FALSE(tx.AddSupportMessage(m)) << c.name;
    }
    return Ok();
  }));
  // A second transaction reads what the first one committed, not its view while it was running.
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto conversation, tx.FindSupportConversation());
    EXPECT_TRUE(conversation.has_value());  // what the transaction did before is kept
    NV_ASSIGN_OR_RETURN(auto messages, tx.LatestSupportMessages(500));
    EXPECT_TRUE(messages.empty());
    NV_ASSIGN_OR_RETURN(auto kept, tx.FindSupportAttachment("att-a"));
    EXPECT_TRUE(kept && kept->message_id.empty());
    return Ok();
  }));
  // att-b belongs to acc-b and is invisible to acc-a's transaction, so the store-wide lookup has
  // to show that it is still unsent.
  auto theirs = store().FindSupportAttachmentData("att-b");
  ASSERT_TRUE(theirs && theirs->has_value());
  EXPECT_TRUE((*theirs)->first.message_id.empty());
}

// The orders support's pages rely on: a message's screenshots by time then id, the
// conversations latest message first, and log entries newest first then by device and hash,
// cut at the limit.
TEST_P(StoreSuite, SupportListsComeInTheirOrder) {
  // Stored as 2, 1, 3, which is neither the order by id nor the order by time; att-3 gets the
  // earlier day so that it has to come first in spite of its id.
  for (std::string id : {"att-2", "att-1", "att-3"}) {
    std::string at = id == "att-3" ? "2026-01-01T00:00:00.000Z" : "2026-01-02T00:00:00.000Z";
    ASSERT_TRUE(store().PutSupportAttachment("acc-a", {id, "", "image/png", 1, at}, "x"));
  }
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutSupportConversation(
        {"conv-a", "open", 0, 1, "2026-01-02T00:00:00.000Z", std::nullopt}));
    SupportMessage m{"m-1", "conv-a", "clinic", "Clinic", "inst-1", "hello",
                     "2026-01-02T00:00:00.000Z", "k-1", {}};
    for (std::string id : {"att-2", "att-1", "att-3"}) {
      // Only the id is filled in, so the times that order the screenshots, and the message_id
      // checked below, must come from the store.
      SupportAttachment named;
      named.id = id;
      m.attachments.push_back(named);
    }
    NV_RETURN_IF_ERROR(tx.AddSupportMessage(m));
    NV_ASSIGN_OR_RETURN(auto again, tx.FindSupportMessageByKey("inst-1", "k-1"));
    std::vector<std::string> order;
    for (const auto& a : again->attachments) order.push_back(a.id);
    EXPECT_EQ(order, (std::vector<std::string>{"att-3", "att-1", "att-2"}));
    EXPECT_EQ(again->attachments.front().message_id, "m-1");
    // The four share one arrival time, so only their own fields can order them. Two of them tie at
    // t2, where d1 has to come before d2 although d2's entry is added first.
    const std::array<std::string, 3> entries[] = {
        {"d2", "h-b", "t1"}, {"d2", "h-d", "t2"}, {"d1", "h-c", "t3"}, {"d1", "h-a", "t2"}};
    for (const auto& [device, hash, time] : entries) {
      NV_RETURN_IF_ERROR(tx.AddSupportLogEntry(
          {device, hash, time, "info", "app", "m", "{}", "2026-01-02T00:00:00.000Z"}));
    }
    return Ok();
  }));
  // conv-b is stored after conv-a but has the later last message, January 3 against January 2, so
  // listing in order of insertion would fail the checks below.
  ASSERT_TRUE(store().WithAccount("acc-b", [&](AccountTx& tx) {
    return tx.PutSupportConversation(
        {"conv-b", "open", 0, 0, "2026-01-03T00:00:00.000Z", "2026-01-03T00:00:00.000Z"});
  }));
  auto listing = store().ListSupportConversations();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 2u);
  EXPECT_EQ((*listing)[0].account_id, "acc-b");
  EXPECT_EQ((*listing)[0].conversation.logs_requested_at, "2026-01-03T00:00:00.000Z");
  EXPECT_EQ((*listing)[1].account_id, "acc-a");
  // The conversation holds no clinic name; the listing takes it from the account.
  EXPECT_EQ((*listing)[1].account_name, "Clinic");
  EXPECT_FALSE((*listing)[1].conversation.logs_requested_at.has_value());

  auto entries = store().SupportLogEntries("acc-a", "", 3);
  ASSERT_TRUE(entries);
  std::vector<std::string> got;
  for (const auto& e : *entries) got.push_back(e.time + "/" + e.device_id + "/" + e.hash);
  // With a limit of 3 the cut falls on the oldest of the four, d2's entry at t1.
  EXPECT_EQ(got, (std::vector<std::string>{"t3/d1/h-c", "t2/d1/h-a", "t2/d2/h-d"}));
}

}  // namespace
}  // namespace norvessa::cloud

/*
 * Serves the support conversation over HTTP: a clinic's station writes messages, uploads
 * screenshots and submits log entries, and support staff list, answer and close conversations.
 * Handlers check the request, do their reads and writes in an account's store transaction, and
 * answer once it has ended. A screenshot is uploaded first and stays unsent until a message names
 * its id; it is then fetched through a signed URL that expires. Clinic and staff messages share
 * one path that also reopens the conversation and counts it unread for the other side. Staff
 * changes are pushed to the clinic's live channels after they are stored.
 */
#include "cloud/support.h"

#include <algorithm>
#include <charconv>

#include "cloud/guard.h"
#include "cloud/live.h"
#include "core/base/files.h"
#include "core/base/json_record.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/http/multipart.h"
#include "core/http/query.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::cloud {
namespace {

using SharedClock = std::shared_ptr<const Clock>;

constexpr std::string_view kClinic = "/v1/clinics/support";
constexpr std::string_view kStaff = "/v1/staff/support/conversations";
// Counted in bytes, like the header it limits.
constexpr std::size_t kMaxKeyLength = 128;

// What every answer of the support paths is: the station reads `success`, `error`, `data`.
void Envelope(http::Context& c, const Json& data) {
  c.JSON(200, Json{{"success", true}, {"error", ""}, {"data", data}});
}
void Refuse(http::Context& c, int status, std::string_view error) {
  c.JSON(status, Json{{"success", false}, {"error", error}});
}
// The cause goes to the log only; the caller is told no more than what failed. The account in the
// log line comes from the context, which StaffAccount fills in for the staff routes.
void SupportFailed(http::Context& c, std::string_view what, const Error& e) {
  LOG("cloud: support: failed to {} for account {}: {}", what, c.GetString("account_id"),
      e.message);
  Refuse(c, 500, fmt::format("failed to {}", what));
}

// The fraction of a second is dropped, so expiry times are signed, sent and compared as whole
// seconds.
std::int64_t EpochSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Characters as the stations count them: code points of the UTF-8 text.
std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. An e with an acute
    // accent is 0xC3 0xA9 and counts as 1, a four-byte emoji also as 1.
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

// By content, whatever name or type the upload claims.
std::string ScreenshotType(std::string_view data) {
  // The first eight bytes must match PNG's signature, or the first three JPEG's. Anything else
  // gives an empty type, which the upload route takes as a refusal.
  if (data.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
  if (data.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  return {};
}

// The expiry is signed together with the id, so changing either in a URL spoils the signature. The
// line break keeps the two apart: without it, id `a1` with expiry 23 and id `a12` with expiry 3
// would sign the same text. The result is 64 hex characters, the length the attachment route
// checks for.
std::string Signature(std::string_view url_key, std::string_view id, std::int64_t expires) {
  return HexEncode(deviceauth::HmacSha256(url_key, fmt::format("{}\n{}", id, expires)));
}

Json AttachmentJson(const SupportAttachment& a, std::string_view url_key, TimePoint now) {
  // Worked out anew for each answer, so a station that reads the history again gets URLs with
  // their full lifetime. `expiresAt` is made from the same whole second that is signed, so the two
  // agree.
  std::int64_t expires = EpochSeconds(now + kAttachmentUrlLifetime);
  return Json{{"id", a.id},
              {"contentType", a.content_type},
              {"sizeBytes", a.size_bytes},
              {"expiresAt", ServiceTime(TimePoint{std::chrono::seconds(expires)})},
              {"url", AttachmentUrl(url_key, a.id, expires)}};
}

Json MessageJson(const SupportMessage& m, std::string_view url_key, TimePoint now) {
  Json attachments = Json::array();
  for (const auto& a : m.attachments) attachments.push_back(AttachmentJson(a, url_key, now));
  return Json{{"id", m.id},
              {"conversationId", m.conversation_id},
              {"senderSide", m.sender_side},
              {"senderName", m.sender_name},
              {"deviceId", m.installation_id},
              {"body", m.body},
              {"createdAt", m.created_at},
              {"attachments", std::move(attachments)}};
}

Json ConversationJson(const SupportConversation& c) {
  Json j{{"id", c.id},
         {"status", c.status},
         {"clinicUnread", c.clinic_unread},
         {"staffUnread", c.staff_unread},
         {"lastMessageAt", c.last_message_at}};
  // The field is left out when no logs are asked for, whereas the staff listing sends null.
  if (c.logs_requested_at) j["logsRequestedAt"] = *c.logs_requested_at;
  return j;
}

// Only builds the value; nothing is kept until the caller stores it with PutSupportConversation.
SupportConversation NewConversation(std::string_view at) {
  return SupportConversation{NewUuidV7(), "open", 0, 0, std::string(at), std::nullopt};
}

// The history an account's side and support both read.
Result<Json> HistoryOf(Store& store, const std::string& account_id, std::string_view url_key,
                       TimePoint now) {
  // An account without a conversation is no error: it gets null and an empty list.
  Json history{{"conversation", nullptr}, {"messages", Json::array()}};
  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto conversation, tx.FindSupportConversation());
    if (conversation) history["conversation"] = ConversationJson(*conversation);
    // Conversation and messages are read in one transaction, so they belong to the same state.
    // Messages older than the latest kHistoryMessages are left out.
    NV_ASSIGN_OR_RETURN(auto messages, tx.LatestSupportMessages(kHistoryMessages));
    for (const auto& m : messages) history["messages"].push_back(MessageJson(m, url_key, now));
    return Ok();
  });
  if (!st) return Fail(st.error());
  return history;
}

// The body of a new message, from the clinic or from support.
struct MessageRequest {
  std::string body;
  // No list and an empty list mean the same to the code that reads this.
  std::optional<std::vector<std::string>> attachment_ids;
  std::string sender_name;
  NV_JSON_FIELDS(MessageRequest, NV_FIELD("body", body), NV_FIELD("attachmentIds", attachment_ids),
                 NV_FIELD("senderName", sender_name))
};

// The request decoded and checked, or empty after answering the refusal.
std::optional<MessageRequest> ReadMessageRequest(http::Context& c) {
  // With exceptions turned off, bad JSON comes back as a discarded value. Arrays, numbers and
  // other values that parse but aren't objects are refused with it.
  Json j = Json::parse(c.request().body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Refuse(c, 400, "invalid message request: the body is not a JSON object");
    return std::nullopt;
  }
  auto request = jsonrec::FromJson<MessageRequest>(j);
  if (!request) {
    Refuse(c, 400, "invalid message request: " + request.error().message);
    return std::nullopt;
  }
  if (CharCount(request->body) > kMaxSupportBodyChars) {
    Refuse(c, 400, kMessageTooLongText);
    return std::nullopt;
  }
  // The trimmed copy serves only to find out whether there is any text; the body is stored as it
  // was sent, blanks included. For a body of nothing but blanks the search finds no position and
  // the erase clears the whole copy. Such a body still passes when it comes with a screenshot.
  std::string trimmed = request->body;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  bool no_attachments = !request->attachment_ids || request->attachment_ids->empty();
  if (trimmed.empty() && no_attachments) {
    Refuse(c, 400, kEmptyMessageText);
    return std::nullopt;
  }
  return std::move(*request);
}

// Adds a message of `side` to the account's conversation (made when it has none) and counts
// it unread on the other side. A refusal of the message itself goes to `refusal`.
Status AddMessage(AccountTx& tx, SupportMessage& m, const std::vector<std::string>& attachment_ids,
                  std::string_view at, std::string& refusal) {
  // The ids are checked before anything is written. A bad one sets `refusal` and returns Ok, so a
  // caller that passes ids must look at `refusal` and not only at the status.
  for (const auto& id : attachment_ids) {
    NV_ASSIGN_OR_RETURN(auto attachment, tx.FindSupportAttachment(id));
    // A filled message_id means the screenshot already went out with a message. That case, an
    // unknown id and another clinic's id get the same answer.
    if (!attachment || !attachment->message_id.empty()) {
      refusal = fmt::format("unknown attachment {}", id);
      return Ok();
    }
    if (std::any_of(m.attachments.begin(), m.attachments.end(),
                    [&](const auto& a) { return a.id == id; })) {
      // An id named twice is attached once, so `a, a` sends one screenshot. The store itself
      // refuses a message that holds the same attachment twice, so the repeat has to be dropped
      // here.
      continue;
    }
    m.attachments.push_back(std::move(*attachment));
  }
  NV_ASSIGN_OR_RETURN(auto found, tx.FindSupportConversation());
  SupportConversation conversation = found ? std::move(*found) : NewConversation(at);
  // A new message from either side reopens a closed conversation.
  conversation.status = "open";
  conversation.last_message_at = std::string(at);
  // The caller must set sender_side before the call, since it decides whose unread count grows.
  if (m.sender_side == "clinic") {
    ++conversation.staff_unread;
  } else {
    ++conversation.clinic_unread;
  }
  m.id = NewUuidV7();
  m.conversation_id = conversation.id;
  m.created_at = std::string(at);
  for (auto& a : m.attachments) a.message_id = m.id;
  // Message and conversation are written in the caller's transaction, so a message can't be kept
  // without its unread count.
  NV_RETURN_IF_ERROR(tx.AddSupportMessage(m));
  return tx.PutSupportConversation(conversation);
}

// Changes the account's conversation. With none, nothing changes, unless `make` asks for
// one to be made for the change. The conversation as changed, when it was.
std::optional<SupportConversation> ChangeConversation(
    http::Context& c, Store& store, const std::string& account_id, std::string_view at,
    bool make, const std::function<void(SupportConversation&)>& change) {
  std::optional<SupportConversation> changed;
  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    changed.reset();  // a transaction run again starts afresh
    NV_ASSIGN_OR_RETURN(auto found, tx.FindSupportConversation());
    // Nothing to change and nothing to make: the transaction succeeds, and the caller of the route
    // still gets a success answer.
    if (!found && !make) return Ok();
    SupportConversation conversation = found ? std::move(*found) : NewConversation(at);
    change(conversation);
    NV_RETURN_IF_ERROR(tx.PutSupportConversation(conversation));
    changed = std::move(conversation);
    return Ok();
  });
  if (!st) {
    SupportFailed(c, "change the conversation", st.error());
    return std::nullopt;
  }
  // The answer is given here in both outcomes, so callers must not answer again. The returned
  // value is empty after a failure and also when there was no conversation; it serves only to
  // decide whether to push an event.
  Envelope(c, nullptr);
  return changed;
}

// ---- the station's side ----

void MountClinicRoutes(http::Router& router, Store& store, SharedClock clock,
                       std::shared_ptr<const std::string> url_key,
                       const std::shared_ptr<SupportLive>& live) {
  // Without a live channel object the path isn't mounted at all, and the other routes work as
  // usual.
  if (live) router.Handle("GET", std::string(kLivePath), {live->Handler()});

  router.Handle("GET", fmt::format("{}/conversation", kClinic),
                {[&store, clock, url_key](http::Context& c) {
                  // The clinic routes take the account from the request's context, not from its
                  // path or body, so it has to be set before a handler runs.
                  auto history = HistoryOf(store, c.GetString("account_id"), *url_key,
                                           clock->Now());
                  if (!history) return SupportFailed(c, "read the conversation", history.error());
                  Envelope(c, *history);
                }});

  router.Handle(
      "POST", fmt::format("{}/messages", kClinic), {[&store, clock, url_key](http::Context& c) {
        std::string key(c.request().Header("Idempotency-Key"));
        // Spaces, control characters and DEL are refused. The cast matters: where char is signed,
        // bytes from 0x80 up would be negative and count as control characters. An empty key
        // passes and means that the message has none.
        if (key.size() > kMaxKeyLength || std::any_of(key.begin(), key.end(), [](char ch) {
              return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f;
            })) {
          return Refuse(c, 400, fmt::format("invalid Idempotency-Key header: at most {} "
                                            "printable characters",
                                            kMaxKeyLength));
        }
        auto request = ReadMessageRequest(c);
        if (!request) return;
        const std::string account_id = c.GetString("account_id");
        const std::string installation_id = c.GetString("installation_id");
        // Read for the clinic's name, which becomes the sender's name.
        auto account = store.FindAccount(account_id);
        if (!account || !*account) {
          return SupportFailed(c, "read the account",
                             account ? MakeError("account gone") : account.error());
        }
        TimePoint now = clock->Now();
        std::string at = ServiceTime(now);
        SupportMessage m;
        std::string refusal;
        Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
          if (!key.empty()) {
            // A station that did not learn of its message's acceptance sends it again.
            NV_ASSIGN_OR_RETURN(auto earlier, tx.FindSupportMessageByKey(installation_id, key));
            // The stored message takes the place of the new one and is answered as if just
            // accepted. Nothing is written, so the unread count doesn't grow twice, and the body
            // of the repeat is ignored. Without a key this lookup is skipped, and a repeat becomes
            // a second message.
            if (earlier) {
              m = std::move(*earlier);
              return Ok();
            }
          }
          m.sender_side = "clinic";
          // The name comes from the account; a `senderName` in a clinic's request has no effect.
          m.sender_name = (*account)->name;
          m.installation_id = installation_id;
          m.body = request->body;
          m.idempotency_key = key;
          NV_RETURN_IF_ERROR(AddMessage(tx, m, request->attachment_ids.value_or(
                                                   std::vector<std::string>{}),
                                        at, refusal));
          // A refusal changes nothing: the transaction rolls back.
          if (!refusal.empty()) return Fail(MakeError(refusal));
          return Ok();
        });
        // Must come before the check of the status: a refusal also fails the transaction, and the
        // other way round the sender would get a 500 instead of the reason.
        if (!refusal.empty()) return Refuse(c, 400, refusal);
        if (!st) return SupportFailed(c, "store the message", st.error());
        Envelope(c, MessageJson(m, *url_key, now));
      }});

  router.Handle(
      "POST", fmt::format("{}/attachments", kClinic), {[&store, clock, url_key](http::Context& c) {
        std::string boundary;
        // Both multipart helpers return an error text, and an empty one means success.
        if (auto e = http::MultipartBoundary(c.request().Header("Content-Type"), boundary);
            !e.empty()) {
          return Refuse(c, 400, e);
        }
        std::vector<http::MultipartPart> parts;
        if (auto e = http::ParseMultipart(c.request().body, boundary, parts); !e.empty()) {
          return Refuse(c, 400, e);
        }
        const http::MultipartPart* file = http::FindFilePart(parts, "file");
        if (file == nullptr) return Refuse(c, 400, "no file part named \"file\"");
        if (file->data.size() > kMaxScreenshotBytes) {
          return Refuse(c, 400, "Screenshots can be at most 5 MB");
        }
        // The content type the part claims is not looked at; the type found here is stored and
        // later sent with the screenshot.
        std::string type = ScreenshotType(file->data);
        if (type.empty()) return Refuse(c, 400, kNotAScreenshotText);
        TimePoint now = clock->Now();
        // The empty second field is the message_id: the screenshot belongs to the account but to
        // no message until one names its id.
        SupportAttachment a{NewUuidV7(), "", type, static_cast<std::int64_t>(file->data.size()),
                            ServiceTime(now)};
        Status st = store.PutSupportAttachment(c.GetString("account_id"), a, file->data);
        if (!st) return SupportFailed(c, "store the screenshot", st.error());
        Envelope(c, AttachmentJson(a, *url_key, now));
      }});

  router.Handle("POST", fmt::format("{}/logs-sent", kClinic),
                {[&store, clock](http::Context& c) {
                  // The station reports that it sent the logs, which clears support's request. No
                  // conversation is made for this, and an account without one still gets a success
                  // answer.
                  ChangeConversation(c, store, c.GetString("account_id"),
                                     ServiceTime(clock->Now()), false,
                                     [](SupportConversation& s) { s.logs_requested_at.reset(); });
                }});
  router.Handle("POST", fmt::format("{}/read", kClinic), {[&store, clock](http::Context& c) {
                  // Sets only the clinic's own count to zero; support's count has its own route.
                  ChangeConversation(c, store, c.GetString("account_id"),
                                     ServiceTime(clock->Now()), false,
                                     [](SupportConversation& s) { s.clinic_unread = 0; });
                }});
}

// ---- the screenshots' own URLs ----

void MountAttachmentRoute(http::Router& router, Store& store, SharedClock clock,
                          std::shared_ptr<const std::string> url_key) {
  router.Handle("GET", "/v1/support/attachments/:id", {[&store, clock, url_key](http::Context& c) {
                  std::string id(c.Param("id"));
                  std::string expires_text =
                      http::QueryValueOr(c.request().query, "expires", "");
                  std::string sig = http::QueryValueOr(c.request().query, "sig", "");
                  std::int64_t expires = 0;
                  // The whole text must be a number. For `12x` the parse stops at the x, `end`
                  // falls short of the text's end and the link is refused; a number too large for
                  // 64 bits is reported through `ec`.
                  auto [end, ec] = std::from_chars(
                      expires_text.data(), expires_text.data() + expires_text.size(), expires);
                  bool readable = !expires_text.empty() && ec == std::errc() &&
                                  end == expires_text.data() + expires_text.size();
                  // The signature is checked before the expiry and before the store is asked, so a
                  // made-up link learns nothing about which ids exist. This handler looks at no
                  // account: signature and expiry decide. Comparing in constant time keeps the
                  // duration from telling how much of a guess was right.
                  if (!readable || sig.size() != 64 ||
                      !deviceauth::ConstantTimeEqual(Signature(*url_key, id, expires), sig)) {
                    // Errors here are a bare `error` field, not the form that Refuse gives.
                    return c.JSON(403, Json{{"error", "invalid attachment signature"}});
                  }
                  // The link still works during the very second it expires in, and is refused from
                  // the next one on.
                  if (EpochSeconds(clock->Now()) > expires) {
                    return c.JSON(403, Json{{"error", "this attachment link has expired"}});
                  }
                  auto found = store.FindSupportAttachmentData(id);
                  if (!found) {
                    LOG("cloud: support: failed to read attachment {}: {}", id,
                        found.error().message);
                    return c.JSON(500, Json{{"error", "failed to read the attachment"}});
                  }
                  if (!*found) return c.JSON(404, Json{{"error", "attachment not found"}});
                  auto& res = c.response();
                  res.status = 200;
                  res.SetHeader("Content-Type", (*found)->first.content_type);
                  // Tells browsers to keep to the stored type and not guess another from the
                  // bytes.
                  res.SetHeader("X-Content-Type-Options", "nosniff");
                  res.SetHeader("Cache-Control", "private, max-age=3600");
                  res.body = std::move((*found)->second);
                  // The response is filled in directly, not through `c.JSON`, so it is marked as
                  // written by hand.
                  res.written = true;
                }});
}

// ---- the stations' log entries ----

struct SubmittedEntry {
  std::string hash, time, level, component, message, raw;
  NV_JSON_FIELDS(SubmittedEntry, NV_FIELD("hash", hash), NV_FIELD("time", time),
                 NV_FIELD("level", level), NV_FIELD("component", component),
                 NV_FIELD("message", message), NV_FIELD("raw", raw))
};
struct Submission {
  // Given once for the whole submission and stored with each of its entries, where it forms half
  // of what makes an entry unique.
  std::string device_id;
  std::vector<SubmittedEntry> entries;
  NV_JSON_FIELDS(Submission, NV_FIELD("deviceId", device_id), NV_FIELD("entries", entries))
};

// Exactly 64 hex digits, lowercase only. Allowing uppercase would let one hash be written in two
// ways, and entries are told apart by this text.
bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char ch) {
           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
         });
}

// For reads, in a transaction of its own. The cutoff is compared with the time an entry arrived,
// not with the time written in it.
Status PruneLogs(Store& store, const std::string& account_id, TimePoint now) {
  return store.WithAccount(account_id, [&](AccountTx& tx) {
    return tx.PruneSupportLogEntries(ServiceTime(now - kLogRetention));
  });
}

void MountLogRoutes(http::Router& router, Store& store, SharedClock clock) {
  router.Handle("POST", "/v1/clinics/logs/submit", {[&store, clock](http::Context& c) {
                  auto refuse = [&](std::string_view why) {
                    c.JSON(400, Json{{"error", fmt::format("invalid log submission: {}", why)}});
                  };
                  Json j = Json::parse(c.request().body, nullptr, false);
                  if (j.is_discarded() || !j.is_object()) return refuse("not a JSON object");
                  auto submission = jsonrec::FromJson<Submission>(j);
                  if (!submission) return refuse(submission.error().message);
                  if (submission->device_id.empty()) return refuse("deviceId: missing");
                  // The hashes are checked before the transaction starts, so one bad hash refuses
                  // the whole submission and nothing of it is stored. The answer names the entry
                  // by its place, counted from 0.
                  for (std::size_t i = 0; i < submission->entries.size(); ++i) {
                    if (!IsSha256Hex(submission->entries[i].hash)) {
                      return refuse(fmt::format("entries[{}].hash: not a SHA-256 in hex", i));
                    }
                  }
                  TimePoint now = clock->Now();
                  // One arrival time for the whole submission, so its entries also reach the
                  // retention limit together.
                  std::string at = ServiceTime(now);
                  std::int64_t accepted = 0, duplicate = 0;
                  const std::string account_id = c.GetString("account_id");
                  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
                    // Old entries are dropped whenever new ones come in, in the same transaction;
                    // if storing fails, the pruning is undone too.
                    NV_RETURN_IF_ERROR(tx.PruneSupportLogEntries(ServiceTime(now - kLogRetention)));
                    for (auto& e : submission->entries) {
                      NV_ASSIGN_OR_RETURN(
                          bool added,
                          tx.AddSupportLogEntry({submission->device_id, std::move(e.hash),
                                                 std::move(e.time), std::move(e.level),
                                                 std::move(e.component), std::move(e.message),
                                                 std::move(e.raw), at}));
                      ++(added ? accepted : duplicate);
                    }
                    return Ok();
                  });
                  if (!st) {
                    LOG("cloud: support: failed to store the logs of account {}: {}", account_id,
                        st.error().message);
                    return c.JSON(500, Json{{"error", "failed to store the logs"}});
                  }
                  LOG("cloud: support: account {} submitted {} log entries ({} already kept)",
                      account_id, accepted + duplicate, duplicate);
                  c.JSON(200, Json{{"accepted", accepted}, {"duplicate", duplicate}});
                }});
}

// ---- support's side ----

// The account named by the path, or empty after answering that there is none.
std::string StaffAccount(http::Context& c, Store& store) {
  std::string id(c.Param("account"));
  auto account = store.FindAccount(id);
  // A failed read answers 500, an account that doesn't exist 404. In both cases the empty return
  // tells the handler to stop, since the answer has been given.
  if (!account) {
    SupportFailed(c, "read the account", account.error());
    return {};
  }
  if (!*account) {
    Refuse(c, 404, "no such account");
    return {};
  }
  // SupportFailed reads the account from here, so later failures of a staff route are logged under
  // the account in the path.
  c.Set("account_id", id);
  return id;
}

void MountStaffRoutes(http::Router& router, Store& store, SharedClock clock,
                      std::shared_ptr<const std::string> url_key,
                      std::shared_ptr<SupportLive> live) {
  // What support does reaches the clinic's open channels at once; nothing when it changed
  // nothing (an account without a conversation).
  auto push = [live](const std::string& account, Json event) {
    if (live) live->Push(account, event);
  };
  router.Handle("GET", kStaff, {[&store](http::Context& c) {
                  auto listing = store.ListSupportConversations();
                  if (!listing) return SupportFailed(c, "list the conversations", listing.error());
                  Json out = Json::array();
                  for (const auto& l : *listing) {
                    Json line{{"accountId", l.account_id},
                              {"accountName", l.account_name},
                              {"conversationId", l.conversation.id},
                              {"lastMessageAt", l.conversation.last_message_at},
                              {"staffUnread", l.conversation.staff_unread},
                              {"clinicUnread", l.conversation.clinic_unread},
                              {"closed", l.conversation.status == "closed"}};
                    // Sent as null when no logs are asked for, so each line of the list has the
                    // same fields.
                    line["logsRequestedAt"] = l.conversation.logs_requested_at
                                                  ? Json(*l.conversation.logs_requested_at)
                                                  : Json(nullptr);
                    out.push_back(std::move(line));
                  }
                  Envelope(c, out);
                }});

  const std::string one = fmt::format("{}/:account", kStaff);
  router.Handle("GET", one, {[&store, clock, url_key](http::Context& c) {
                  std::string account = StaffAccount(c, store);
                  if (account.empty()) return;
                  // Reading the history leaves the unread counts alone; staff_unread goes to zero
                  // only through the `/read` route below.
                  auto history = HistoryOf(store, account, *url_key, clock->Now());
                  if (!history) return SupportFailed(c, "read the conversation", history.error());
                  Envelope(c, *history);
                }});

  router.Handle("POST", one + "/messages", {[&store, clock, url_key, push](http::Context& c) {
                  std::string account = StaffAccount(c, store);
                  if (account.empty()) return;
                  auto request = ReadMessageRequest(c);
                  if (!request) return;
                  // Refused before the store is touched, so AddMessage below gets no ids and has
                  // no reason to set `refusal`.
                  if (request->attachment_ids && !request->attachment_ids->empty()) {
                    return Refuse(c, 400, "support's replies carry no attachments");
                  }
                  TimePoint now = clock->Now();
                  SupportMessage m;
                  m.sender_side = "staff";
                  m.sender_name = request->sender_name.empty() ? "Support" : request->sender_name;
                  m.body = request->body;
                  std::string refusal;
                  Status st = store.WithAccount(account, [&](AccountTx& tx) {
                    return AddMessage(tx, m, {}, ServiceTime(now), refusal);
                  });
                  if (!st) return SupportFailed(c, "store the reply", st.error());
                  Json message = MessageJson(m, *url_key, now);
                  // Answered before the push, because the push moves `message` away; the other way
                  // round the answer would be empty. Both come after the transaction, so the
                  // clinic is not told of a reply that failed to be stored.
                  Envelope(c, message);
                  push(account, Json{{"type", "message"}, {"message", std::move(message)}});
                }});

  struct Change {
    const char* path;
    // Whether the change may start a conversation for an account that has none.
    bool make;
    std::function<void(SupportConversation&, const std::string& at)> apply;
    const char* pushed;  // the live event's type; none when null
  };
  // Support can ask for logs from a clinic that never wrote, so that change makes a conversation.
  // Closing or reading one that doesn't exist does nothing. Marking as read concerns support's own
  // count, so it has no event for the clinic.
  const Change changes[] = {
      {"/request-logs", true,
       [](SupportConversation& s, const std::string& at) { s.logs_requested_at = at; },
       "logs.requested"},
      {"/close", false, [](SupportConversation& s, const std::string&) { s.status = "closed"; },
       "conversation.closed"},
      {"/read", false, [](SupportConversation& s, const std::string&) { s.staff_unread = 0; },
       nullptr},
  };
  for (const auto& change : changes) {
    // `change` is captured by copy because the table is local to this function, while the handlers
    // are called long after it returns.
    router.Handle("POST", one + change.path,
                  {[&store, clock, change, push](http::Context& c) {
                    std::string account = StaffAccount(c, store);
                    if (account.empty()) return;
                    std::string at = ServiceTime(clock->Now());
                    auto changed = ChangeConversation(
                        c, store, account, at, change.make,
                        [&](SupportConversation& s) { change.apply(s, at); });
                    // An empty `changed` covers a failed transaction and an account without a
                    // conversation, so in neither case does the clinic get an event.
                    if (changed && change.pushed != nullptr) {
                      push(account, Json{{"type", change.pushed}, {"conversationId", changed->id}});
                    }
                  }});
  }

  router.Handle("GET", one + "/logs", {[&store, clock](http::Context& c) {
                  std::string account = StaffAccount(c, store);
                  if (account.empty()) return;
                  std::string since = http::QueryValueOr(c.request().query, "since", "");
                  std::string limit_text =
                      http::QueryValueOr(c.request().query, "limit", "500");
                  int limit = 0;
                  auto [end, ec] = std::from_chars(
                      limit_text.data(), limit_text.data() + limit_text.size(), limit);
                  // Text that is not wholly a number, such as `50x`, is refused, as are 0 and
                  // negative numbers.
                  if (ec != std::errc() || end != limit_text.data() + limit_text.size() ||
                      limit < 1) {
                    return Refuse(c, 400, "limit must be a number from 1 to 500");
                  }
                  // A number above the cap is lowered to it, not refused.
                  limit = std::min(limit, kMaxLogEntriesListed);
                  // Pruned before listing too, so entries past their retention don't show up even
                  // when the clinic has submitted nothing for a long time.
                  if (Status st = PruneLogs(store, account, clock->Now()); !st) {
                    return SupportFailed(c, "drop the old log entries", st.error());
                  }
                  auto entries = store.SupportLogEntries(account, since, limit);
                  if (!entries) return SupportFailed(c, "read the log entries", entries.error());
                  Json out = Json::array();
                  for (const auto& e : *entries) {
                    out.push_back(Json{{"deviceId", e.device_id},
                                       {"hash", e.hash},
                                       {"time", e.time},
                                       {"level", e.level},
                                       {"component", e.component},
                                       {"message", e.message},
                                       {"raw", e.raw},
                                       {"receivedAt", e.received_at}});
                  }
                  Envelope(c, Json{{"entries", std::move(out)}});
                }});
}

}  // namespace

// Returns the key that signs screenshot URLs, making the file on first use with access for its
// owner only. The key is read back from the file in either case, so a restart goes on with the
// same one; a new key would make the links already handed out fail.
Result<std::string> LoadOrCreateSupportUrlKey(const std::filesystem::path& file) {
  NV_ASSIGN_OR_RETURN(bool created, CreateFileOnce(file, RandomHex(32), 0600));
  (void)created;
  NV_ASSIGN_OR_RETURN(std::string key, ReadFile(file));
  // 32 random bytes in hex are 64 characters. A file cut short, or one that gained a line break
  // and so has 65, stops the load here.
  if (key.size() != 64) return Failf("the key file {} is damaged", file.string());
  return key;
}

// The path and the names `expires` and `sig` must match what the attachment route reads. For id
// `a1` and expiry 1700000000 the URL is `/v1/support/attachments/a1?expires=1700000000&sig=`
// followed by the 64 characters of the signature.
std::string AttachmentUrl(std::string_view url_key, std::string_view attachment_id,
                          std::int64_t expires) {
  return fmt::format("/v1/support/attachments/{}?expires={}&sig={}",
                     attachment_id, expires,
                     Signature(url_key, attachment_id, expires));
}

void MountSupportRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock,
                        std::string url_key, std::shared_ptr<SupportLive> live) {
  // The handlers share this one constant copy: the clinic and staff routes sign with it and the
  // attachment route checks with it. Key, clock and live object are kept alive by the handlers,
  // but the store is held by reference and must outlive the router.
  auto key = std::make_shared<const std::string>(std::move(url_key));
  MountClinicRoutes(router, store, clock, key, live);
  MountAttachmentRoute(router, store, clock, key);
  MountLogRoutes(router, store, clock);
  MountStaffRoutes(router, store, clock, key, live);
}

}  // namespace norvessa::cloud

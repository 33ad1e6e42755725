/*
 * Joins the outbox, the service's client and the live channel into the support chat. A message is
 * stored in the outbox first and leaves it by a flush, run by the sender's call or by the live
 * loop when it connects. The loop runs on its own thread, turns the service's messages into
 * interface events and reconnects with growing waits. Shutdown joins that thread before it lets go
 * of the emitter, which must therefore live until Shutdown returns.
 */
#include "modules/support/support_app.h"

#include <fmt/chrono.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/security/base64.h"

namespace norvessa::support {
namespace {

constexpr Deadline kNoDeadline = Deadline::max();

Deadline In(std::chrono::seconds s, Deadline limit = kNoDeadline) {
  // The earlier of the two wins; with the default limit that is simply `s` from now.
  return std::min(limit, std::chrono::steady_clock::now() + s);
}

std::string Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  // Text of nothing but white space becomes empty, which SendSupportMessage relies on to refuse
  // it.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string Rfc3339Seconds(TimePoint t) {
  // fmt formats a clock time in the local zone; the "Z" needs the UTC fields.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(t)));
}

}  // namespace

SupportApp::SupportApp(const std::filesystem::path& data_dir,
                       std::shared_ptr<const deviceauth::Manager> manager,
                       std::string_view endpoint, SupportAppOptions options)
    : client_(NewClient(endpoint, std::move(manager), std::move(options.client))),
      outbox_(NewOutbox(data_dir / kOutboxFileName)),
      clock_(options.clock ? std::move(options.clock) : SystemClock::Shared()),
      live_channel_(options.live_channel),
      live_(options.live),
      waits_(options.waits ? std::move(options.waits) : std::make_shared<SteadyWaitClock>()) {}

SupportApp::~SupportApp() { Shutdown(); }

std::unique_ptr<SupportApp> NewSupportApp(const std::filesystem::path& data_dir,
                                          std::shared_ptr<const deviceauth::Manager> manager,
                                          std::string_view endpoint, SupportAppOptions options) {
  return std::make_unique<SupportApp>(data_dir, std::move(manager), endpoint, std::move(options));
}

void SupportApp::Startup(bridge::EventEmitter* events) {
  {
    // Set before the thread starts, so that the loop's first event finds the emitter.
    std::lock_guard lock(events_mu_);
    events_ = events;
  }
  // No cloud service configured: there is nothing to keep open.
  if (!live_channel_ || client_->base_url().empty()) return;
  std::lock_guard lock(live_mu_);
  // A further call replaces the emitter but never starts a second loop.
  if (live_started_) return;
  live_started_ = true;
  // A plain task, not the guarded runner's: the loop catches its own crash.
  live_thread_ = std::jthread([this](std::stop_token stop) { RunLive(stop); });
}

void SupportApp::Shutdown() {
  std::jthread live;
  {
    // The thread is only taken out under the lock and joined outside it. A second call, such as
    // the destructor's after an explicit Shutdown, finds an empty thread and has nothing to join.
    std::lock_guard lock(live_mu_);
    live = std::move(live_thread_);
  }
  live = {};  // asked to stop and joined
  // Taken only after the join: the loop's last events need this mutex too, and holding it while
  // joining would deadlock.
  std::lock_guard lock(events_mu_);
  events_ = nullptr;
}

void SupportApp::RunLive(std::stop_token stop) {
  try {
    RunLiveLoop(stop);
  } catch (const std::exception& e) {
    LOG("support: recovered from a panic in the live connection: {}", e.what());
  } catch (...) {
    LOG("support: recovered from a panic in the live connection: {}", "unknown exception");
  }
  // The channel stays closed until the next start; the interface is not left believing
  // it open.
  if (connected_.exchange(false)) Emit(Event{"disconnected", std::nullopt, "", ""});
}

// Failed attempts in a row wait 2, 4, 8, 16, 32 and then 60 s each time. A connection that was
// open and ended starts this again: 2 s, then 4 s if the next attempt fails.
void SupportApp::RunLiveLoop(std::stop_token stop) {
  std::chrono::milliseconds wait = kFirstLiveWait;
  while (!stop.stop_requested()) {
    auto connection = client_->Connect(stop, live_);
    if (!connection) {
      // Being offline is expected and would be logged at every attempt; other failures are worth a
      // line.
      if (!IsOffline(connection.error())) {
        LOG("support: live connection: {}", connection.error().message);
      }
      if (!waits_->Sleep(stop, wait)) return;
      wait = NextWait(wait);
      continue;
    }
    // Set before the event goes out, so that an interface answering it with GetSupportChat sees
    // the new state. The flag is cleared before "disconnected" for the same reason.
    connected_.store(true);
    Emit(Event{"connected", std::nullopt, "", ""});
    // What was queued while offline goes out now. Reading starts only when this returns, and a
    // failed flush does not end the connection.
    if (Status flushed = Flush(kNoDeadline); !flushed && !IsOffline(flushed.error())) {
      LOG("support: sending queued messages: {}", flushed.error().message);
    }
    Status read = (*connection)->Read(stop, [this](std::string_view m) { OnLiveMessage(m); });
    if (!read && IsLiveTooLarge(read.error())) {
      LOG("support: live connection: {}", read.error().message);
    }
    (*connection)->Close();
    // Released before the wait, so the old connection is not held while the loop sleeps.
    connection->reset();
    connected_.store(false);
    Emit(Event{"disconnected", std::nullopt, "", ""});
    if (!waits_->Sleep(stop, kFirstLiveWait)) return;
    wait = NextWait(kFirstLiveWait);
  }
}

// A "message" event is passed on even when its record is absent. A type not listed here decodes
// but emits nothing.
void SupportApp::OnLiveMessage(std::string_view bytes) {
  auto event = ParseLiveEvent(bytes);
  if (!event) return;  // skipped without a word, as every message that does not decode
  if (event->type == "message") {
    Emit(Event{"message", std::move(event->message), "", ""});
  } else if (event->type == "logs.requested") {
    Emit(Event{"logs_requested", std::nullopt, event->conversation_id, ""});
  } else if (event->type == "conversation.closed") {
    Emit(Event{"closed", std::nullopt, event->conversation_id, ""});
  }
}

void SupportApp::Emit(const Event& event) {
  // Held during the call, so that Shutdown cannot clear the emitter while an event is being sent.
  std::lock_guard lock(events_mu_);
  if (events_ != nullptr) events_->Emit(kSupportEvent, jsonrec::ToJson(event));
}

Status SupportApp::Flush(Deadline deadline) {
  // Taken before the list is read: a second flush waits, then no longer sees what the first one
  // removed, and so does not send it twice.
  std::lock_guard flushing(flush_mu_);
  NV_ASSIGN_OR_RETURN(auto items, outbox_->List());
  // Each message gets its own time limit, cut short by the caller's deadline. Messages queued
  // after the list was read wait for a later flush.
  for (const auto& item : items) {
    // The item's id goes with it: a message accepted whose removal below then fails (or is
    // cut by a crash) is sent again by the next flush and kept once by the service.
    auto sent = client_->SendMessage(In(kFlushMessageTimeout, deadline), item.body,
                                     item.attachment_ids, item.id);
    if (sent) {
      NV_RETURN_IF_ERROR(outbox_->Remove(item.id));
      Emit(Event{"sent", std::nullopt, item.id, ""});
      continue;
    }
    // A refusal concerns this message alone, so the rest are still tried. It stays queued with the
    // refusal's text, and later flushes send it again.
    if (IsRejected(sent.error())) {
      (void)outbox_->SetError(item.id, sent.error().message);
      Emit(Event{"error", std::nullopt, item.id, sent.error().message});
      continue;
    }
    return Fail(sent.error());  // offline, or an answer that could not be read
  }
  return Ok();
}

// Queues the message, flushes the whole queue and then finds out what happened by looking for its
// own ID: gone means no longer waiting, still there with an error text means refused.
Status SupportApp::SendSupportMessage(const std::string& body,
                                      const std::vector<std::string>& attachment_ids) {
  OutboxItem item;
  item.body = Trimmed(body);
  item.attachment_ids = attachment_ids;
  if (item.body.empty() && item.attachment_ids.empty()) {
    return Fail(RejectedError(std::string(kEmptyMessageText)));
  }
  TimePoint now = clock_->Now();
  item.id = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
  item.created_at = Rfc3339Seconds(now);
  // The outbox may have changed the ID to keep it unique, so the search below uses the one it
  // returns.
  NV_ASSIGN_OR_RETURN(std::string id, outbox_->Add(std::move(item)));

  // On an error here the message stays in the outbox for a later flush.
  NV_RETURN_IF_ERROR(Flush(kNoDeadline));
  NV_ASSIGN_OR_RETURN(auto items, outbox_->List());
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
  if (it == items.end()) return Ok();
  if (it->last_error.empty()) return Fail(OfflineError());
  // Its writer hears of the refusal now: it does not stay queued as well.
  std::string refusal = it->last_error;
  NV_RETURN_IF_ERROR(outbox_->Remove(id));
  return Fail(RejectedError(std::move(refusal)));
}

Result<ChatView> SupportApp::GetSupportChat() {
  // Read before the history: a message accepted in between may then show in both lists, whereas
  // the other order could leave it out of both.
  NV_ASSIGN_OR_RETURN(auto pending, outbox_->List());
  ChatView view;
  view.connected = connected_.load();
  view.pending = std::move(pending);
  auto history = client_->GetHistory(In(kHistoryTimeout));
  if (!history) {
    // Offline is a state of the view and not a failure, so the user still sees the pending
    // messages.
    if (!IsOffline(history.error())) return Fail(history.error());
    view.offline = true;
    return view;
  }
  view.history = std::move(*history);
  return view;
}

Result<Attachment> SupportApp::UploadSupportScreenshot(const std::string& base64_image) {
  auto bytes = security::Base64Decode(base64_image, security::Padding::kPadded);
  if (!bytes) return Fail(RejectedError(std::string(kUnreadableScreenshotText)));
  if (bytes->empty()) return Fail(RejectedError(std::string(kEmptyScreenshotText)));
  // The limit is on the decoded bytes, not the longer base64 text; an image of exactly the limit
  // passes.
  if (bytes->size() > kMaxScreenshotBytes) {
    return Fail(RejectedError(std::string(kScreenshotTooLargeText)));
  }
  return client_->UploadScreenshot(kNoDeadline, *bytes, kScreenshotFileName);
}

Status SupportApp::MarkSupportLogsSent() { return client_->MarkLogsSent(kNoDeadline); }

Status SupportApp::MarkSupportRead() { return client_->MarkRead(kNoDeadline); }

// Succeeds for an ID that is not queued as well, so discarding a message twice is harmless.
Status SupportApp::DiscardSupportMessage(const std::string& id) { return outbox_->Remove(id); }

}  // namespace norvessa::support

#pragma once

// The support chat as the interface sees it: the conversation with the outbox's pending
// messages, sending through the outbox, screenshots, and marking read or logs sent. A
// station-local feature: no database table, nothing else woken.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/support/client.h"
#include "modules/support/live.h"
#include "modules/support/outbox.h"

namespace norvessa::support {

inline constexpr std::string_view kSupportEvent = "support:event";
inline constexpr std::string_view kEmptyMessageText = "Write a message or attach a screenshot";
inline constexpr std::string_view kUnreadableScreenshotText = "The screenshot couldn't be read";
inline constexpr std::string_view kEmptyScreenshotText = "The screenshot is empty";
inline constexpr std::string_view kScreenshotTooLargeText = "Screenshots can be at most 5 MB";
inline constexpr std::size_t kMaxScreenshotBytes = 5'242'880;
inline constexpr std::string_view kScreenshotFileName = "screenshot.png";
inline constexpr std::chrono::seconds kHistoryTimeout{15};
inline constexpr std::chrono::seconds kFlushMessageTimeout{20};

struct ChatView {
  bool offline = false;    // the cloud service was out of reach
  bool connected = false;  // the live channel is open
  History history;
  std::vector<OutboxItem> pending;
  NV_JSON_FIELDS(ChatView, NV_FIELD("offline", offline), NV_FIELD("connected", connected),
                 NV_FIELD("history", history), NV_FIELD("pending", pending))
};

// The payload of "support:event".
struct Event {
  std::string type;
  std::optional<Message> message;
  std::string conversation_id;
  std::string text;
  NV_JSON_FIELDS(Event, NV_FIELD("type", type), NV_FIELD_OMITEMPTY("message", message),
                 NV_FIELD_OMITEMPTY("conversationId", conversation_id),
                 NV_FIELD_OMITEMPTY("text", text))
};

struct SupportAppOptions {
  ClientOptions client;
  std::shared_ptr<const Clock> clock = SystemClock::Shared();  // ids and queueing times
  // The live channel: started by Startup unless turned off (or no cloud service is set).
  bool live_channel = true;
  LiveOptions live{};
  std::shared_ptr<WaitClock> waits = nullptr;  // the loop's waits; null: the machine's steady time
};

class SupportApp {
 public:
  SupportApp(const std::filesystem::path& data_dir,
             std::shared_ptr<const deviceauth::Manager> manager, std::string_view endpoint,
             SupportAppOptions options = {});

  ~SupportApp();

  // The window's events (none are emitted before they are set), and the live channel's
  // loop on a background task of its own, started once.
  void Startup(bridge::EventEmitter* events);
  // Ends the live channel (a pending wait at once, an open channel closed) and lets go of
  // the window's events.
  void Shutdown();

  Result<ChatView> GetSupportChat();
  // Queues the message and sends the outbox. "offline" (IsOffline) when it waits queued.
  Status SendSupportMessage(const std::string& body, const std::vector<std::string>& attachment_ids);
  Result<Attachment> UploadSupportScreenshot(const std::string& base64_image);
  Status MarkSupportLogsSent();
  Status MarkSupportRead();
  Status DiscardSupportMessage(const std::string& id);

  // Sends the queued messages, oldest first, one flush at a time: stops at the first that
  // finds the service out of reach or fails otherwise; a refused one keeps its refusal and
  // the flush goes on.
  Status Flush(Deadline deadline);

  Outbox& outbox() { return *outbox_; }
  Client& client() { return *client_; }
  void set_connected(bool connected) { connected_.store(connected); }

 private:
  void Emit(const Event& event);
  // runLive: opens the channel, flushes, reads, and after a failure waits (2 s doubling up
  // to 60 s; 2 s after an open channel closed) until the stop. A crash ends it.
  void RunLive(std::stop_token stop);
  void RunLiveLoop(std::stop_token stop);
  void OnLiveMessage(std::string_view bytes);

  std::shared_ptr<Client> client_;
  std::unique_ptr<Outbox> outbox_;
  std::shared_ptr<const Clock> clock_;
  std::mutex flush_mu_;
  std::atomic<bool> connected_{false};
  std::mutex events_mu_;
  bridge::EventEmitter* events_ = nullptr;
  bool live_channel_;
  LiveOptions live_;
  std::shared_ptr<WaitClock> waits_;
  std::mutex live_mu_;
  bool live_started_ = false;
  std::jthread live_thread_;  // last: stopped and joined before the members above go
};

std::unique_ptr<SupportApp> NewSupportApp(const std::filesystem::path& data_dir,
                                          std::shared_ptr<const deviceauth::Manager> manager,
                                          std::string_view endpoint,
                                          SupportAppOptions options = {});

}  // namespace norvessa::support

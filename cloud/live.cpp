/*
 * Turns an upgraded HTTPS connection into a WebSocket and pushes support events to the stations
 * over it. The handler hands the connection to a LiveChannel, which registers with SupportLive
 * once the handshake is done; Push then looks up the account's channels and posts one shared frame
 * to each. The registry is guarded by a mutex, while a channel's own state is touched only on its
 * executor and needs no lock. The registry holds weak pointers, so a channel lives through the
 * handlers of its pending operations and goes away after CloseSocket cancels them.
 */
#include "cloud/live.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <deque>
#include <vector>

#include "core/base/log.h"
#include "modules/httpserver/http_server.h"

namespace norvessa::cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using httpserver::Takeover;
using httpserver::TlsStream;
using httpserver::WireRequest;

namespace {

bool IsWebSocketUpgrade(const http::HttpRequest& request) {
  std::string upgrade(request.Header("Upgrade"));
  for (char& ch : upgrade) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return upgrade.find("websocket") != std::string::npos;
}

}  // namespace

Result<std::chrono::milliseconds> ParseLivePingInterval(std::string_view text) {
  std::string_view digits = text;
  std::int64_t scale = 1000;
  // Tested before the plain `s`, which `500ms` also ends with; the other order would leave `500m`
  // and refuse it.
  if (digits.ends_with("ms")) {
    digits.remove_suffix(2);
    scale = 1;
  } else if (digits.ends_with("s")) {
    digits.remove_suffix(1);
  }
  std::int64_t value = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Dividing the one-day limit by the scale bounds the value before it is multiplied: at most
  // 86400 for seconds, 86400000 for milliseconds. The check on `end` refuses trailing text such as
  // `25x`.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 0 ||
      value > 86'400'000 / scale) {
    return Failf("invalid live ping interval \"{}\": expected seconds (25, 25s) or 500ms", text);
  }
  return std::chrono::milliseconds(value * scale);
}

// One station's channel. Every operation on the stream runs on its connection's thread;
// the frames pushed from the staff routes are handed over and sent one after another,
// pings among them.
class LiveChannel : public std::enable_shared_from_this<LiveChannel> {
 public:
  LiveChannel(std::shared_ptr<SupportLive> hub, TlsStream stream, std::string account_id,
              std::string installation_id)
      : hub_(std::move(hub)),
        account_id_(std::move(account_id)),
        installation_id_(std::move(installation_id)),
        ws_(std::move(stream)),
        executor_(ws_.get_executor()),
        ping_timer_(executor_),
        write_timer_(executor_) {}

  const std::string& account_id() const { return account_id_; }
  const std::string& installation_id() const { return installation_id_; }

  void Start(WireRequest request) {
    // The HTTP server's request limits end here; the channel keeps its own.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.read_message_max(kMaxLiveClientFrameBytes);
    // Bounds the opening and the closing handshakes; the open channel has no idle limit.
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = kLiveWriteWait;
    limits.idle_timeout = websocket::stream_base::none();
    // Beast's own pings stay off, since SchedulePing queues them among the other frames.
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    auto req = std::make_shared<WireRequest>(std::move(request));
    ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) {
      if (ec) return self->CloseSocket();  // answered with an HTTP error already
      LOG("cloud: support: live channel opened for account {} installation {}",
          self->account_id_, self->installation_id_);
      // Registering only after the handshake keeps pushed frames off a stream that is not open
      // yet.
      self->hub_->Register(self);
      self->SchedulePing();
      self->ReadNext();
    });
  }

  // From any thread.
  void Send(std::shared_ptr<const std::string> frame) {
    asio::post(executor_, [self = shared_from_this(), frame = std::move(frame)] {
      self->Queue(Out{Out::kText, frame});
    });
  }
  void Close() {
    asio::post(executor_, [self = shared_from_this()] { self->Queue(Out{Out::kClose, nullptr}); });
  }

 private:
  struct Out {
    enum Kind { kText, kPing, kClose } kind;
    std::shared_ptr<const std::string> frame;
  };

  // Runs on the executor, where Send and Close post to it. Once a close is queued nothing more is
  // accepted, but frames queued before it still go out first. While a write is under way the item
  // just waits, and that write's completion picks it up.
  void Queue(Out out) {
    if (closed_ || closing_) return;
    if (out.kind == Out::kClose) closing_ = true;
    queue_.push_back(std::move(out));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (closed_ || queue_.empty()) return;
    Out out = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    write_timer_.expires_after(kLiveWriteWait);
    write_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->writing_) self->CloseSocket();  // the station does not take it
    });
    // The handler holds the frame, because asio::buffer only points at its bytes and they must
    // last until the write ends. It also starts the next item, which keeps one operation in flight
    // at a time. After a close it starts nothing.
    auto done = [self = shared_from_this(), kind = out.kind, frame = out.frame](
                    beast::error_code ec, std::size_t = 0) {
      self->writing_ = false;
      self->write_timer_.cancel();
      if (ec) return self->CloseSocket();
      if (kind != Out::kClose) self->WriteNext();
    };
    switch (out.kind) {
      case Out::kText:
        ws_.text(true);
        ws_.async_write(asio::buffer(*out.frame), done);
        break;
      case Out::kPing:
        ws_.async_ping({}, [done](beast::error_code ec) { done(ec); });
        break;
      case Out::kClose:
        // The read below ends once the station answers, or the handshake limit passes.
        ws_.async_close(websocket::close_code::normal, [done](beast::error_code ec) { done(ec); });
        break;
    }
  }

  void SchedulePing() {
    if (hub_->ping_interval().count() <= 0 || closed_) return;
    ping_timer_.expires_after(hub_->ping_interval());
    ping_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling the timer ends the wait with an error, which breaks the chain of pings and lets
      // go of the channel.
      if (ec || self->closed_) return;
      self->Queue(Out{Out::kPing, nullptr});
      self->SchedulePing();
    });
  }

  // The station sends nothing but pongs and its close; a data frame is dropped, and one
  // over the limit ends the read (the stream closes with "message too big").
  void ReadNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->CloseSocket();
      self->buffer_.consume(self->buffer_.size());
      self->ReadNext();
    });
  }

  // Reached from a failed handshake, read or write and from the write timer, often more than once
  // for one broken connection; closed_ lets only the first call act. Closing the socket makes the
  // pending read fail, so its handler releases the channel too.
  void CloseSocket() {
    if (closed_) return;
    closed_ = true;
    ping_timer_.cancel();
    write_timer_.cancel();
    queue_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    hub_->Unregister(this);
    LOG("cloud: support: live channel closed for account {} installation {}", account_id_,
        installation_id_);
  }

  std::shared_ptr<SupportLive> hub_;
  const std::string account_id_;
  const std::string installation_id_;
  // Members are initialised in the order declared here: the executor comes from ws_, and the
  // timers from the executor, so this order must stay.
  websocket::stream<TlsStream> ws_;
  asio::any_io_executor executor_;
  asio::steady_timer ping_timer_;
  asio::steady_timer write_timer_;
  beast::flat_buffer buffer_;
  std::deque<Out> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

http::Handler SupportLive::Handler() {
  return [self = shared_from_this()](http::Context& c) {
    if (!IsWebSocketUpgrade(c.request())) {
      return c.JSON(400, Json{{"success", false}, {"error", "expected a WebSocket upgrade"}});
    }
    c.Status(101);
    c.response().takeover =
        Takeover([self, account = c.GetString("account_id"),
                  installation = c.GetString("installation_id")](TlsStream stream,
                                                                 WireRequest request) {
          auto channel = std::make_shared<LiveChannel>(self, std::move(stream), account,
                                                       installation);
          // Start has to leave a handler pending, as this local pointer is the only owner until
          // then.
          channel->Start(std::move(request));
        });
  };
}

void SupportLive::Register(const std::shared_ptr<LiveChannel>& channel) {
  std::shared_ptr<LiveChannel> replaced;
  {
    std::lock_guard lock(mu_);
    if (shut_down_) {
      // After Shutdown the new channel takes the place of the replaced one, so it is closed below
      // without ever entering the map.
      replaced = channel;
    } else {
      auto& slot = channels_[{channel->account_id(), channel->installation_id()}];
      replaced = slot.lock();
      slot = channel;
    }
  }
  if (replaced) replaced->Close();
}

void SupportLive::Unregister(const LiveChannel* channel) {
  std::lock_guard lock(mu_);
  auto it = channels_.find({channel->account_id(), channel->installation_id()});
  if (it == channels_.end()) return;
  auto current = it->second.lock();
  // A replaced channel closes after its successor has taken the slot. Comparing pointers keeps the
  // newer entry: if B replaced A, the late call for A finds B and leaves it.
  if (!current || current.get() == channel) channels_.erase(it);
}

void SupportLive::Push(const std::string& account_id, const Json& event) {
  auto frame = std::make_shared<const std::string>(event.dump());
  std::vector<std::shared_ptr<LiveChannel>> open;
  {
    std::lock_guard lock(mu_);
    // Keys sort by account and then installation, so the account's channels lie side by side and
    // the loop stops at the first key of another account.
    for (auto it = channels_.lower_bound({account_id, ""});
         it != channels_.end() && it->first.first == account_id; ++it) {
      if (auto channel = it->second.lock()) open.push_back(std::move(channel));
    }
  }
  for (const auto& channel : open) channel->Send(frame);
}

void SupportLive::Shutdown() {
  std::vector<std::shared_ptr<LiveChannel>> open;
  {
    std::lock_guard lock(mu_);
    shut_down_ = true;
    // Channels are collected under the lock and closed after it. One that registers later sees
    // shut_down_ and is closed by Register, so none slips between the two.
    for (auto& [key, weak] : channels_) {
      if (auto channel = weak.lock()) open.push_back(std::move(channel));
    }
  }
  for (const auto& channel : open) channel->Close();
}

}  // namespace norvessa::cloud

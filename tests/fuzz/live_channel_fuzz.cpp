// libFuzzer target for the live channel on the workstation's side (modules/wsclient): what
// a clinic server sends after the station's WebSocket upgrade request, as the real client
// reads it and hands it to the interface through the bridge. A TLS server on the loopback
// address, with the certificate the client is pinned to, answers each connection with the
// input. The first byte says how:
//   even  a proper "101 Switching Protocols" answer, then the rest as the server's frames;
//   odd   the rest as the whole answer, where "{accept}" stands for the key's right answer.
// Every event must reach the interface as one JSON frame, the channel's end exactly once
// and last; nothing may escape the reader task.

#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "core/base/json_record.h"
#include "core/security/base64.h"
#include "modules/crashreport/task_runner.h"
#include "modules/wsclient/bridge_events.h"
#include "modules/wsclient/ws_client.h"

namespace {

using namespace norvessa;

// What the interface received, and whether the channel's end has come.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> frames;
  bool closed = false;
};

struct Server {
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  int port = 0;
  std::string cert_sha256;
  std::string input;  // what the next connection is answered with
};

std::string Hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

Server& TheServer() {
  static Server* s = [] {
    // The server writes its answer to a client that may have given up on it already; the
    // client's own writes go through asio, which never raises the signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto* server = new Server;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<std::size_t>(len), digest);
    OPENSSL_free(der);
    server->cert_sha256 = Hex(digest, sizeof digest);

    server->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(server->ctx, cert);
    SSL_CTX_use_PrivateKey(server->ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    server->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(server->listener, 4) != 0) {
      std::abort();
    }
    socklen_t size = sizeof addr;
    getsockname(server->listener, reinterpret_cast<sockaddr*>(&addr), &size);
    server->port = ntohs(addr.sin_port);
    // Nothing the reader does may escape it.
    crashreport::SetCrashHook([](std::string_view, std::string_view) { std::abort(); });
    return server;
  }();
  return *s;
}

std::string AcceptOf(std::string_view key) {
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return security::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
      security::Padding::kPadded);
}

// One connection: the TLS handshake, the upgrade request read, the input sent, the end.
void Answer(Server& server, const std::string& input) {
  const int fd = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  SSL* ssl = SSL_new(server.ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string key;
    const std::string field = "Sec-WebSocket-Key: ";
    if (auto at = request.find(field); at != std::string::npos) {
      auto end = request.find("\r\n", at);
      key = request.substr(at + field.size(), end - at - field.size());
    }
    std::string reply;
    std::string_view rest = std::string_view(input).substr(input.empty() ? 0 : 1);
    if (input.empty() || (input[0] & 1) == 0) {
      reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: " + AcceptOf(key) + "\r\n\r\n";
      reply += rest;
    } else {
      reply.assign(rest);
      for (auto at = reply.find("{accept}"); at != std::string::npos;
           at = reply.find("{accept}", at)) {
        reply.replace(at, 8, AcceptOf(key));
      }
    }
    if (!reply.empty()) SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& server = TheServer();
  const std::string input(reinterpret_cast<const char*>(data), size);

  auto seen = std::make_shared<Seen>();
  bridge::EventEmitter emitter;
  emitter.SetSink([seen](std::string frame) {
    std::lock_guard lock(seen->mu);
    if (seen->closed) std::abort();  // nothing after the channel's end
    Json j = Json::parse(frame, nullptr, false);
    if (!j.is_object() || !j.contains("event")) std::abort();
    const std::string event = j["event"].get<std::string>();
    if (event == "ws:close") {
      seen->closed = true;
      seen->cv.notify_all();
    } else if (event != "ws:message" || !j["data"].is_string()) {
      std::abort();
    }
    seen->frames.push_back(std::move(frame));
  });
  emitter.SetReady(true);

  wsclient::Options options;
  options.origin_allowed = [](const std::string&) { return true; };
  const std::string pin = server.cert_sha256;
  options.pinned_cert_sha256 = [pin](const std::string&) { return std::optional<std::string>(pin); };
  options.read_wait = std::chrono::milliseconds(500);
  auto client = wsclient::WSClientApp::NewWSClientApp(options);
  client->Startup(std::make_shared<wsclient::BridgeEvents>(emitter));

  std::thread answering([&] { Answer(server, input); });
  const std::string address = "127.0.0.1:" + std::to_string(server.port);
  auto connected = client->WSConnect(address);
  answering.join();
  if (connected) {
    std::unique_lock lock(seen->mu);
    // The server has ended the connection: the reader must say so.
    if (!seen->cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen->closed; })) {
      std::abort();
    }
  }
  client.reset();
  emitter.SetSink({});
  return 0;
}

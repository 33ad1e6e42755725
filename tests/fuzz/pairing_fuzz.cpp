// libFuzzer target for the pairing handshake's messages, both ways. Two stations of one
// clinic, each with its own device key, stand for the server and the station that pairs
// with it. The first byte of an input says which message the rest is:
//   0  a request body as the server reads it (the payload, then the clock window, the
//      proof and the reply the server makes to it);
//   1  the `data` of the server's answer as the station reads it, as sent;
//   2  the same, with the proof put right, as a server that knows the API key would send;
//   3  the text sealed inside a sound answer, as the station opens it.
// The station must refuse every answer it cannot prove came from its clinic, and keep no
// certificate of a refused one; whatever it accepts must be what the server sealed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/protect/protect.h"
#include "core/security/base64.h"
#include "core/security/security.h"
#include "modules/deviceauth/crypto.h"
#include "modules/deviceauth/manager.h"
#include "modules/server/handshake_request.h"

namespace {

using namespace norvessa;
using deviceauth::HandshakePayload;
using deviceauth::HandshakeReply;
using security::Padding;
namespace fs = std::filesystem;

constexpr std::string_view kAccount = "acc-fuzz-0001";
constexpr std::string_view kApiKey = "fuzz-api-key-0123456789";
constexpr std::string_view kCertificate = "certificate shown by the fuzzed server";
const TimePoint kNow = std::chrono::system_clock::from_time_t(1'800'000'000);

enum class Answer { kAsSent, kProofMended, kSealed };

// The network between the two: answers built from the input, the certificate a success
// records kept for the check.
class Wire final : public deviceauth::PairingTransport {
 public:
  Answer mode = Answer::kAsSent;
  std::string input;
  std::string server_key;      // the server's private device key
  std::string server_public;   // its public key, standard base64
  bool recorded = false;

  Result<deviceauth::PairingAnswer> PostJSON(const std::string&, const Json& body) override {
    auto request = jsonrec::FromJson<HandshakePayload>(body);
    if (!request) std::abort();  // the station's own request always reads
    deviceauth::PairingAnswer answer;
    answer.Status = 200;
    answer.CertificateDER = std::string(kCertificate);
    if (mode == Answer::kSealed) {
      // A sound answer of this clinic's server whose sealed text is the input.
      auto peer = security::Base64Decode(request->Account.DevicePublicKey, Padding::kPadded);
      auto agreed = deviceauth::X25519Agreement(server_key, peer.value());
      auto sealed = security::EncryptBytes(deviceauth::Sha256(agreed.value()), input);
      HandshakeReply reply;
      reply.Account.AccountID = std::string(kAccount);
      reply.Account.InstallationID = "inst-server";
      reply.Account.DevicePublicKey = server_public;
      reply.EncryptedToken = security::Base64Encode(sealed.value(), Padding::kPadded);
      reply.PairingProof = deviceauth::PairingReplyProof(kApiKey, request->Nonce, reply,
                                                         answer.CertificateDER);
      answer.Data = jsonrec::ToJson(reply);
      return answer;
    }
    Json data = Json::parse(input, nullptr, false);
    if (data.is_discarded()) return Fail(MakeError("the answer is no JSON"));
    if (mode == Answer::kProofMended && data.is_object()) {
      if (auto reply = jsonrec::FromJson<HandshakeReply>(data)) {
        data["pairing_proof"] = deviceauth::PairingReplyProof(kApiKey, request->Nonce, *reply,
                                                              answer.CertificateDER);
      }
    }
    answer.Data = std::move(data);
    return answer;
  }
  Status RecordCertificate(const std::string&, std::string_view der) override {
    if (der != kCertificate) std::abort();
    recorded = true;
    return Ok();
  }
};

struct Side {
  std::unique_ptr<protect::UserKeyProtector> protector;
  std::shared_ptr<deviceauth::Manager> manager;
};

struct World {
  fs::path dir;
  Side server;
  Side station;
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
};

void Open(World& w, Side& side, const std::string& name, std::shared_ptr<Wire> wire) {
  fs::path folder = w.dir / name;
  if (!EnsureDir(folder, 0700)) std::abort();
  side.protector = std::make_unique<protect::UserKeyProtector>(folder / "config", getuid());
  auto store = storage::NewStorageService(folder / "storage", *side.protector);
  if (!store) std::abort();
  auto credentials = std::make_shared<storage::CredentialsProvider>(
      std::shared_ptr<storage::StorageService>(std::move(*store)));
  if (!credentials->SetAccountCredentials(kAccount, kApiKey)) std::abort();
  deviceauth::ManagerOptions o;
  o.credentials = credentials;
  o.transport = std::move(wire);
  o.protector = side.protector.get();
  o.clock = std::make_shared<FakeClock>(kNow);
  o.cloud_public_key = "";
  o.machine_id = [] { return Result<std::string>("fuzz-machine"); };
  side.manager = deviceauth::NewManager(folder, "https://cloud.invalid", std::move(o));
}

World& TheWorld() {
  static World* w = [] {
    auto* world = new World;
    char tmpl[] = "/tmp/norvessa-pairing-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    world->dir = tmpl;
    Open(*world, world->server, "server", nullptr);
    Open(*world, world->station, "station", world->wire);
    // The server's device key, as its manager keeps it.
    auto key = security::LoadOrCreateKey(world->dir / "server" / deviceauth::kDeviceKeyFileName,
                                         deviceauth::kDeviceKeySize, *world->server.protector);
    world->wire->server_key = key.value();
    world->wire->server_public = world->server.manager->DevicePublicKey().value();
    return world;
  }();
  return *w;
}

void ServerReads(World& w, std::string_view body) {
  server::HandshakeRequest request = server::ReadHandshakeRequest(body, kNow);
  if (request.error.empty() != (request.status == 200)) std::abort();
  if (!request.error.empty()) return;
  HandshakePayload& payload = request.payload;
  // Past the window check, the payload's time lies within it.
  const std::int64_t now_s = 1'800'000'000;
  if (payload.Timestamp < now_s - 300 || payload.Timestamp > now_s + 300) std::abort();

  const deviceauth::Manager& server = *w.server.manager;
  const bool proven = payload.PairingProof == deviceauth::PairingRequestProof(kApiKey, payload);
  if (static_cast<bool>(server.CheckPairingProof(payload)) != proven) std::abort();
  // What the server answers a proven payload: a reply its station can check.
  payload.PairingProof = deviceauth::PairingRequestProof(kApiKey, payload);
  if (!server.CheckPairingProof(payload)) std::abort();
  auto reply = server.HandleIncomingHandshake(payload, kCertificate);
  auto peer = security::Base64Decode(payload.Account.DevicePublicKey, Padding::kPadded);
  const bool agrees = peer && peer->size() == deviceauth::kX25519KeySize &&
                      deviceauth::X25519Agreement(w.wire->server_key, *peer).has_value();
  // Refused only for a device key that is no X25519 key, or a low-order one.
  if (reply.has_value() != agrees) std::abort();
  if (!reply) return;
  if (reply->PairingProof !=
      deviceauth::PairingReplyProof(kApiKey, payload.Nonce, *reply, kCertificate)) {
    std::abort();
  }
  auto sealed = security::Base64Decode(reply->EncryptedToken, Padding::kPadded);
  if (!sealed) std::abort();
  auto token = server.ValidateToken([&] {
    // Only the holder of the payload's key opens it; the token inside is the server's own.
    auto agreed = deviceauth::X25519Agreement(w.wire->server_key, *peer);
    auto opened = security::DecryptBytes(deviceauth::Sha256(agreed.value()), *sealed);
    auto inner = jsonrec::ParseJson<deviceauth::HandshakeTokenPayload>(opened.value());
    if (!inner || inner->AccountID != payload.Account.AccountID ||
        inner->InstallationID != payload.Account.InstallationID) {
      std::abort();
    }
    return inner->Token;
  }());
  if (!token) std::abort();
}

void StationReads(World& w, Answer mode, std::string_view input) {
  Wire& wire = *w.wire;
  wire.mode = mode;
  wire.input.assign(input);
  wire.recorded = false;
  auto paired = w.station.manager->PerformHandshake("192.0.2.7:14678");
  if (paired.has_value() != wire.recorded) std::abort();
  if (!paired) return;
  // An answer as sent cannot carry a proof over this attempt's fresh nonce.
  if (mode == Answer::kAsSent) std::abort();
  if (mode != Answer::kSealed) return;
  // A sealed text of this clinic's server is accepted as it was sealed.
  auto inner = jsonrec::ParseJson<deviceauth::HandshakeTokenPayload>(input);
  if (!inner || inner->Token != paired->Token || inner->ExpiresIn != paired->ExpiresIn ||
      inner->AccountID != paired->AccountID || inner->InstallationID != paired->InstallationID) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = TheWorld();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      ServerReads(w, rest);
      break;
    case 1:
      StationReads(w, Answer::kAsSent, rest);
      break;
    case 2:
      StationReads(w, Answer::kProofMended, rest);
      break;
    default:
      StationReads(w, Answer::kSealed, rest);
      break;
  }
  return 0;
}

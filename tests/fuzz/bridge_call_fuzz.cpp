// libFuzzer target for the bridge's call frames, what the interface sends the backend, and
// the dispatcher's decoding of their arguments. An input is a would-be frame. A frame that
// decodes must name a method and carry an array of arguments; the reply and the error reply
// built for its id must be JSON that gives that id back unchanged. The frame is then run by
// a dispatcher holding methods with the parameter types the program binds (texts, a text
// view, numbers, a flag, an optional text, any JSON value, text maps and records): a call
// is refused with its reason or reaches its method with arguments that encode to what the
// frame carried.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/protocol.h"
#include "routes/imports/types.h"

namespace {

using namespace norvessa;

// What a method received, encoded again, so it can be held against the frame.
thread_local Json received;

template <class... A>
auto Keep() {
  return [](A... args) -> Status {
    received = Json::array({jsonrec::ToJson(args)...});
    return Ok();
  };
}

bridge::Dispatcher& TheDispatcher() {
  static bridge::Dispatcher* d = [] {
    auto* dispatcher = new bridge::Dispatcher(1);
    using Headers = std::map<std::string, std::string>;
    bool ok = dispatcher->Bind("MakeGetRequest", Keep<std::string, Headers>()) &&
              dispatcher->Bind("MakePostRequest", Keep<std::string, Json, Headers>()) &&
              dispatcher->Bind("PrintRawData",
                               [](std::string printer, std::string_view bytes) -> Status {
                                 received = Json::array({printer, std::string(bytes)});
                                 return Ok();
                               }) &&
              dispatcher->Bind("LogFrontendError", Keep<std::string, std::string>()) &&
              dispatcher->Bind("PickAndParseImportFile",
                               Keep<std::string, std::optional<std::string>>()) &&
              dispatcher->Bind("ExportFailedImports",
                               Keep<routes::imports::ExportFailedImportsRequest>()) &&
              dispatcher->Bind("SetReminderDays", Keep<std::int64_t>()) &&
              dispatcher->Bind("SetAmount", Keep<double>()) &&
              dispatcher->Bind("EnableAutostart", Keep<bool>()) &&
              dispatcher->Bind("SetStorage", Keep<std::string, Json>()) &&
              dispatcher->Bind("SetNames", Keep<std::vector<std::string>>()) &&
              dispatcher->Bind("GetVersion", Keep<>());
    if (!ok) std::abort();
    return dispatcher;
  }();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  Json id;
  auto call = bridge::ParseCall(frame, &id);
  const Json& echo = call ? call->id : id;
  for (const auto& reply : {bridge::EncodeError(echo, bridge::kMalformedCallText),
                            bridge::EncodeResult(echo, call ? call->args : Json())}) {
    Json back = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
    if (back.is_discarded() || !back.is_object() || back.value("id", Json()) != echo) std::abort();
  }
  if (!call) return 0;
  if (call->method.empty() || !call->args.is_array()) std::abort();

  received = Json();
  auto result = TheDispatcher().Invoke(call->method, call->args);
  if (!result) {
    if (result.error().message.empty() || !received.is_null()) std::abort();
    return 0;
  }
  // What reached the method reads back as what was sent: nothing lost or made up, but for
  // members a record leaves out or fills with their defaults.
  if (!received.is_array() || received.size() != call->args.size()) std::abort();
  for (std::size_t i = 0; i < received.size(); ++i) {
    const Json& sent = call->args[i];
    if (sent.is_object() || received[i].is_object()) continue;
    if (sent.is_number() && received[i].is_number()) {
      if (sent.get<double>() != received[i].get<double>()) std::abort();
      continue;
    }
    if (sent.is_null() && received[i].is_null()) continue;
    if (sent != received[i]) std::abort();
  }
  return 0;
}

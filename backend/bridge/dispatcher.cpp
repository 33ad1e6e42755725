#include "bridge/dispatcher.h"

#include <exception>
#include <mutex>

#include "core/base/log.h"

namespace norvessa::bridge {

Dispatcher::Dispatcher(std::size_t workers) : pool_(workers) {}

Dispatcher::~Dispatcher() { Shutdown(); }

Status Dispatcher::Register(std::string name, Handler handler) {
  if (name.empty() || !handler) return Failf("bridge: a method needs a name and a handler");
  std::unique_lock lock(mu_);
  if (handlers_.contains(name)) return Failf("bridge: method {} is already registered", name);
  handlers_.emplace(std::move(name), std::make_shared<Handler>(std::move(handler)));
  return Ok();
}

bool Dispatcher::Has(std::string_view name) const {
  std::shared_lock lock(mu_);
  return handlers_.find(name) != handlers_.end();
}

std::vector<std::string> Dispatcher::Names() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> names;
  names.reserve(handlers_.size());
  for (const auto& [name, _] : handlers_) names.push_back(name);
  return names;
}

Result<std::string> Dispatcher::TypeScript() const {
  std::shared_lock lock(mu_);
  ts::Registry reg;
  std::map<std::string, std::optional<ts::MethodTypes>> methods;
  for (const auto& [name, _] : handlers_) {
    auto it = describers_.find(name);
    if (it == describers_.end()) {
      methods.emplace(name, std::nullopt);
    } else {
      methods.emplace(name, it->second(reg));
    }
  }
  if (!reg.conflicts.empty()) {
    return Failf("bridge: two records share the TypeScript name {}", reg.conflicts.front());
  }
  return ts::RenderFile(reg, methods);
}

Result<Json> Dispatcher::Invoke(std::string_view method, const Json& args) const {
  std::shared_ptr<Handler> handler;
  {
    std::shared_lock lock(mu_);
    auto it = handlers_.find(method);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return Fail(MakeError(UnknownMethodText(method), ErrorKind::kNotFound));
  if (!args.is_array()) {
    return Fail(
        MakeError(ArgumentTypeText(method, 0, "args must be a list"), ErrorKind::kInvalidInput));
  }
  // Exceptions stop here: a fault in one method must neither end the worker nor leave the
  // interface's promise waiting forever.
  try {
    return (*handler)(args);
  } catch (const std::exception& e) {
    LOG("bridge: method {} threw an exception: {}", method, e.what());
  } catch (...) {
    LOG("bridge: method {} threw an unknown exception", method);
  }
  return Fail(MakeError(InternalErrorText(method)));
}

void Dispatcher::Submit(std::string frame, ReplySink reply) {
  Json id;
  auto call = ParseCall(frame, &id);
  if (!call) {
    reply(EncodeError(id, call.error().message));
    return;
  }
  auto shared_reply = std::make_shared<ReplySink>(std::move(reply));
  auto task = [this, call = std::move(*call), shared_reply]() {
    auto result = Invoke(call.method, call.args);
    (*shared_reply)(result ? EncodeResult(call.id, *result)
                           : EncodeError(call.id, result.error().message));
  };
  if (!pool_.Submit(std::move(task))) (*shared_reply)(EncodeError(id, kShuttingDownText));
}

void Dispatcher::Shutdown() { pool_.Shutdown(); }

}  // namespace norvessa::bridge

#pragma once

// The one table of bound methods. Each subsystem registers its methods as it is built;
// a transport hands every call frame to Submit, which runs the method on the worker pool
// and gives the reply frame back to the transport.
//
//   dispatcher.Bind("GetStorage", [&](std::string key) -> Result<Json> { ... });
//   dispatcher.Bind("SetSecret", [&](std::string key, std::string value) -> Status { ... });
//
// Bind decodes the positional arguments into the parameter types with the strict JSON
// decoder and encodes the result: a Result<T> or Status that holds an error rejects the
// call with exactly the error's text; void and Status resolve with null.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/protocol.h"
#include "bridge/typescript.h"
#include "bridge/worker_pool.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::bridge {

// Takes the call's arguments (always a JSON list) and returns the result or the error
// whose text rejects the call.
using Handler = std::function<Result<Json>(const Json& args)>;
using ReplySink = std::function<void(std::string frame)>;

namespace detail {

// What an argument is decoded into: a view parameter gets a decoded string that lives for
// the call.
template <class A>
struct Decoded {
  using Type = std::remove_cvref_t<A>;
};
template <class A>
requires std::same_as<std::remove_cvref_t<A>, std::string_view>
struct Decoded<A> {
  using Type = std::string;
};

template <class F>
struct FnTraits : FnTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<typename Decoded<A>::Type...>;
};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (*)(A...)> {};

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<std::expected<T, Error>> : std::true_type {};

template <class Tuple, std::size_t... I>
Status DecodeArgs(std::string_view method, const Json& args, Tuple& out,
                  std::index_sequence<I...>) {
  (void)method;
  (void)args;
  Status status;
  (
      [&] {
        if (!status) return;
        auto decoded = jsonrec::Decode(args[I], std::get<I>(out), "");
        if (!decoded) {
          status = Fail(MakeError(ArgumentTypeText(method, I, decoded.error().message),
                                  ErrorKind::kInvalidInput));
        }
      }(),
      ...);
  return status;
}

template <class R>
Result<Json> EncodeReturn(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!r) return Fail(std::forward<R>(r).error());
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Json();
    } else {
      return jsonrec::ToJson(*r);
    }
  } else {
    return jsonrec::ToJson(r);
  }
}

}  // namespace detail

class Dispatcher {
 public:
  explicit Dispatcher(std::size_t workers = kWorkerPoolSize);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Adds a method; a name registered twice is refused (the first one stays).
  Status Register(std::string name, Handler handler);

  // Registers a typed function: its parameters are the call's positional arguments.
  template <class F>
  Status Bind(std::string name, F fn) {
    using Traits = detail::FnTraits<F>;
    return BindAs<typename Traits::Ret, typename Traits::Args>(std::move(name), std::move(fn));
  }

  // Registers a member function of a service that outlives the dispatcher:
  //   dispatcher.Bind("GetStorage", &storage, &StorageService::GetStorage);
  template <class C, class M>
  requires std::is_member_function_pointer_v<M> Status Bind(std::string name, C* object, M method) {
    using Traits = detail::FnTraits<M>;
    return BindAs<typename Traits::Ret, typename Traits::Args>(
        std::move(name), [object, method](auto&&... args) -> decltype(auto) {
          return (object->*method)(std::forward<decltype(args)>(args)...);
        });
  }

  bool Has(std::string_view name) const;
  std::vector<std::string> Names() const;

  // The TypeScript declarations of every registered method and of the records they take
  // and return. Fails when two C++ records would share one TypeScript name.
  Result<std::string> TypeScript() const;

  // Runs one call on the calling thread. An unknown method, a handler that throws and a
  // handler's own error all come back as the error whose text the reply carries.
  Result<Json> Invoke(std::string_view method, const Json& args) const;

  // Decodes a call frame and runs it on the worker pool; the reply frame goes to `reply`
  // from a pool thread. A frame that cannot be decoded is answered at once on the
  // calling thread.
  void Submit(std::string frame, ReplySink reply);

  // Lets queued calls finish, then stops the workers; later frames are answered with
  // the shutting-down text.
  void Shutdown();

 private:
  template <class Ret, class Args, class F>
  Status BindAs(std::string name, F fn) {
    constexpr std::size_t kCount = std::tuple_size_v<Args>;
    Handler handler = [name, fn = std::move(fn)](const Json& args) mutable -> Result<Json> {
      if (args.size() != kCount) {
        return Fail(
            MakeError(ArgumentCountText(name, kCount, args.size()), ErrorKind::kInvalidInput));
      }
      Args decoded{};
      NV_RETURN_IF_ERROR(
          detail::DecodeArgs(name, args, decoded, std::make_index_sequence<kCount>{}));
      if constexpr (std::is_void_v<Ret>) {
        std::apply(fn, std::move(decoded));
        return Json();
      } else {
        return detail::EncodeReturn(std::apply(fn, std::move(decoded)));
      }
    };
    std::string key = name;
    NV_RETURN_IF_ERROR(Register(std::move(name), std::move(handler)));
    std::unique_lock lock(mu_);
    describers_[std::move(key)] = [](ts::Registry& reg) { return ts::Describe<Ret, Args>(reg); };
    return Ok();
  }

  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<Handler>, std::less<>> handlers_;
  std::map<std::string, std::function<ts::MethodTypes(ts::Registry&)>, std::less<>> describers_;
  WorkerPool pool_;
};

}  // namespace norvessa::bridge

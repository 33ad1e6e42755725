#pragma once

// The clinic server's own request and response, request context and router. The network
// layer (modules/server) turns wire requests into these and back; nothing here knows it.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json_record.h"

namespace norvessa::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; empty when absent.
std::string_view FindHeader(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without its query
  std::string query;   // after "?", without it
  Headers headers;
  std::string body;
  std::string remote_address;  // the peer's IP, without port

  std::string_view Header(std::string_view name) const { return FindHeader(headers, name); }
};

struct HttpResponse {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this file's content instead, read and sent in pieces so that a
  // large file is never held in memory (`body` is then ignored).
  std::string body_file;
  bool written = false;  // a handler or step has answered
  // Set by a route that takes the connection over (the WebSocket upgrade): the network
  // layer hands its stream to what this holds instead of writing this response. Only the
  // network layer knows the type it holds.
  std::any takeover;

  void SetHeader(std::string_view name, std::string_view value);
  std::string_view Header(std::string_view name) const { return FindHeader(headers, name); }
};

class Context;
using Handler = std::function<void(Context&)>;
using HandlerChain = std::vector<Handler>;

// A registered route. `non_blocking` routes (no database, no file, no outbound call) may
// be answered on the network thread that read them; the rest go to the worker pool.
struct Route {
  HandlerChain chain;
  bool non_blocking = false;
};

struct RouteMatch {
  const Route* route = nullptr;  // null: no route matches
  std::vector<std::pair<std::string, std::string>> params;
};

class Context {
 public:
  explicit Context(HttpRequest request) : request_(std::move(request)) {}

  HttpRequest& request() { return request_; }
  const HttpRequest& request() const { return request_; }
  HttpResponse& response() { return response_; }

  // Path parameters of the matched route (":filename" -> "filename").
  std::string_view Param(std::string_view name) const;
  std::map<std::string, std::string, std::less<>>& params() { return params_; }

  // Values the steps leave for the handlers ("account_id", "installation_id", "employee").
  void Set(std::string key, std::any value) { values_[std::move(key)] = std::move(value); }
  const std::any* Get(std::string_view key) const;
  // The text under `key`, or empty when absent or not a text.
  std::string GetString(std::string_view key) const;

  // Runs the rest of the chain; a step that wraps the handlers calls it.
  void Next();
  // Stops the chain after the current step.
  void Abort() { index_ = chain_.size(); }
  bool IsAborted() const { return index_ >= chain_.size(); }

  void JSON(int status, const Json& body);
  // Answers {"success": false, "error": error} and stops the chain.
  void AbortWithError(int status, std::string_view error);
  void Status(int status) {
    response_.status = status;
    response_.written = true;
  }

  // Set by the router before the chain runs.
  void SetChain(HandlerChain chain) {
    chain_ = std::move(chain);
    index_ = 0;
  }
  void Run();

 private:
  HttpRequest request_;
  HttpResponse response_;
  std::map<std::string, std::string, std::less<>> params_;
  std::map<std::string, std::any, std::less<>> values_;
  HandlerChain chain_;
  std::size_t index_ = 0;
};

// The two-key failure body {"success": false, "error": ...}.
Json FailureBody(std::string_view error);

// The domains' answer: 200 with the whole envelope when `ok`, else `failure_status` with
// only the failure body. `error` is the error value's text when there was one, else the
// envelope's own `error`.
void WriteJSON(Context& c, const Json& envelope, bool ok, std::string_view error,
               int failure_status);

class Router;

class RouterGroup {
 public:
  RouterGroup(Router* router, std::string prefix, HandlerChain steps)
      : router_(router), prefix_(std::move(prefix)), steps_(std::move(steps)) {}

  RouterGroup Group(std::string_view relative, HandlerChain steps = {}) const;
  void Use(Handler step) { steps_.push_back(std::move(step)); }
  // `handlers` run after the group's steps; the last is the route's handler.
  void Handle(std::string_view method, std::string_view relative, HandlerChain handlers,
              bool non_blocking = false);
  void GET(std::string_view p, HandlerChain h) { Handle("GET", p, std::move(h)); }
  void POST(std::string_view p, HandlerChain h) { Handle("POST", p, std::move(h)); }
  void PUT(std::string_view p, HandlerChain h) { Handle("PUT", p, std::move(h)); }
  void PATCH(std::string_view p, HandlerChain h) { Handle("PATCH", p, std::move(h)); }
  void DELETE(std::string_view p, HandlerChain h) { Handle("DELETE", p, std::move(h)); }
  const std::string& prefix() const { return prefix_; }
  Router* router() const { return router_; }

 private:
  Router* router_;
  std::string prefix_;
  HandlerChain steps_;
};

// Routes per method. A static segment is tried before a ":param" one at the same depth,
// and a failed static branch falls back to the parameter; a trailing slash is part of the
// path (no redirects). Global steps run on every request, matched or not.
class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  void Use(Handler step) { global_.push_back(std::move(step)); }
  RouterGroup Group(std::string_view prefix, HandlerChain steps = {});
  void Handle(std::string_view method, std::string_view path, HandlerChain chain,
              bool non_blocking = false);
  void GET(std::string_view p, HandlerChain h) { Handle("GET", p, std::move(h)); }
  void POST(std::string_view p, HandlerChain h) { Handle("POST", p, std::move(h)); }

  RouteMatch Find(std::string_view method, std::string_view path) const;
  // Every registered route as "METHOD /path/:param", sorted; what a check over all of them
  // walks, so a route added later cannot be missed.
  std::vector<std::string> Routes() const;
  // Runs the global steps and the matched chain (or the not-found answer).
  HttpResponse Serve(HttpRequest request, RouteMatch match);
  HttpResponse Serve(HttpRequest request) {
    RouteMatch m = Find(request.method, request.path);
    return Serve(std::move(request), std::move(m));
  }

  struct Node;

 private:
  HandlerChain global_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> trees_;
};

}  // namespace norvessa::http

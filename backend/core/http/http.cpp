#include "core/http/http.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

namespace norvessa::http {

std::string_view FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return {};
}

void HttpResponse::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) {
      v = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string_view Context::Param(std::string_view name) const {
  auto it = params_.find(name);
  return it == params_.end() ? std::string_view{} : std::string_view(it->second);
}

const std::any* Context::Get(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string Context::GetString(std::string_view key) const {
  const std::any* v = Get(key);
  if (v == nullptr) return {};
  if (const auto* s = std::any_cast<std::string>(v)) return *s;
  return {};
}

void Context::Next() {
  while (index_ < chain_.size()) {
    std::size_t i = index_++;
    chain_[i](*this);
  }
}

void Context::Run() { Next(); }

void Context::JSON(int status, const Json& body) {
  response_.status = status;
  response_.SetHeader("Content-Type", "application/json; charset=utf-8");
  response_.body = body.dump();
  response_.written = true;
}

void Context::AbortWithError(int status, std::string_view error) {
  JSON(status, FailureBody(error));
  Abort();
}

Json FailureBody(std::string_view error) {
  Json j = Json::object();
  j["success"] = false;
  j["error"] = error;
  return j;
}

void WriteJSON(Context& c, const Json& envelope, bool ok, std::string_view error,
               int failure_status) {
  if (ok) {
    c.JSON(200, envelope);
    return;
  }
  c.JSON(failure_status, FailureBody(error));
}

// ---- router ----

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
  std::unique_ptr<Node> param;
  std::string param_name;
  std::optional<Route> route;
};

namespace {

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path[0] != '/') return out;
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      break;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

const Route* Match(const Router::Node& node, const std::vector<std::string_view>& segs,
                   std::size_t i, std::vector<std::pair<std::string, std::string>>& params) {
  if (i == segs.size()) return node.route ? &*node.route : nullptr;
  if (auto it = node.statics.find(segs[i]); it != node.statics.end()) {
    if (const auto* hit = Match(*it->second, segs, i + 1, params)) return hit;
  }
  if (node.param && !segs[i].empty()) {
    params.emplace_back(node.param_name, std::string(segs[i]));
    if (const auto* hit = Match(*node.param, segs, i + 1, params)) return hit;
    params.pop_back();
  }
  return nullptr;
}

std::string Join(std::string_view prefix, std::string_view relative) {
  std::string out(prefix);
  if (!out.empty() && out.back() == '/' && !relative.empty() && relative.front() == '/') {
    out.pop_back();
  }
  out += relative;
  return out;
}

}  // namespace

Router::Router() = default;
Router::~Router() = default;

RouterGroup Router::Group(std::string_view prefix, HandlerChain steps) {
  return RouterGroup(this, std::string(prefix), std::move(steps));
}

void Router::Handle(std::string_view method, std::string_view path, HandlerChain chain,
                    bool non_blocking) {
  auto& root = trees_[std::string(method)];
  if (!root) root = std::make_unique<Node>();
  Node* node = root.get();
  for (std::string_view seg : Split(path)) {
    if (!seg.empty() && seg[0] == ':') {
      std::string name(seg.substr(1));
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = name;
      } else if (node->param_name != name) {
        throw std::logic_error("conflicting parameter names at one position: " + std::string(path));
      }
      node = node->param.get();
    } else {
      auto& child = node->statics[std::string(seg)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  if (node->route) throw std::logic_error("route registered twice: " + std::string(path));
  node->route = Route{std::move(chain), non_blocking};
}

RouteMatch Router::Find(std::string_view method, std::string_view path) const {
  RouteMatch m;
  if (auto it = trees_.find(method); it != trees_.end()) {
    m.route = Match(*it->second, Split(path), 0, m.params);
  }
  return m;
}

namespace {

void Collect(const Router::Node& node, const std::string& method, const std::string& path,
             std::vector<std::string>& out) {
  if (node.route) out.push_back(method + " " + (path.empty() ? "/" : path));
  for (const auto& [seg, child] : node.statics) Collect(*child, method, path + "/" + seg, out);
  if (node.param) Collect(*node.param, method, path + "/:" + node.param_name, out);
}

}  // namespace

std::vector<std::string> Router::Routes() const {
  std::vector<std::string> out;
  for (const auto& [method, root] : trees_) Collect(*root, method, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

HttpResponse Router::Serve(HttpRequest request, RouteMatch match) {
  Context c(std::move(request));
  for (auto& [k, v] : match.params) c.params()[k] = std::move(v);
  HandlerChain chain;
  chain.reserve(global_.size() + (match.route ? match.route->chain.size() : 1));
  chain = global_;
  if (match.route != nullptr) {
    chain.insert(chain.end(), match.route->chain.begin(), match.route->chain.end());
  } else {
    chain.push_back([](Context& ctx) { ctx.JSON(404, FailureBody("not found")); });
  }
  c.SetChain(std::move(chain));
  c.Run();
  return std::move(c.response());
}

RouterGroup RouterGroup::Group(std::string_view relative, HandlerChain steps) const {
  HandlerChain all = steps_;
  all.insert(all.end(), steps.begin(), steps.end());
  return RouterGroup(router_, Join(prefix_, relative), std::move(all));
}

void RouterGroup::Handle(std::string_view method, std::string_view relative, HandlerChain handlers,
                         bool non_blocking) {
  HandlerChain all = steps_;
  all.insert(all.end(), handlers.begin(), handlers.end());
  router_->Handle(method, Join(prefix_, relative), std::move(all), non_blocking);
}

}  // namespace norvessa::http

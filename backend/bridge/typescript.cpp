#include "bridge/typescript.h"

#include <cctype>

namespace norvessa::bridge::ts::detail {

std::pair<std::string, std::string> SplitQualified(std::string_view raw) {
  auto angle = raw.find('<');
  std::string_view base = raw.substr(0, angle);
  auto last = base.rfind("::");
  if (last == std::string_view::npos) return {"", std::string(base)};
  std::string_view scope = base.substr(0, last);
  auto before = scope.rfind("::");
  std::string_view ns = before == std::string_view::npos ? scope : scope.substr(before + 2);
  return {std::string(ns), std::string(base.substr(last + 2))};
}

std::string Identifier(std::string_view text) {
  std::string out;
  std::size_t word_start = 0;
  bool gap = false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_') {
      if (gap && !out.empty()) out += '_';
      if (gap || out.empty()) word_start = out.size();
      gap = false;
      out += c;
    } else if (c == '[') {
      out += "List";
    } else if (c == '.') {
      // "stations.Station" -> "Station": the namespace is the record's own business.
      out.resize(word_start);
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

std::string FieldKey(std::string_view key) {
  bool plain = !key.empty() && !std::isdigit(static_cast<unsigned char>(key.front()));
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') plain = false;
  }
  if (plain) return std::string(key);
  std::string quoted = "\"";
  for (char c : key) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace norvessa::bridge::ts::detail

namespace norvessa::bridge::ts {

std::string RenderFile(const Registry& reg,
                       const std::map<std::string, std::optional<MethodTypes>>& methods) {
  std::string out =
      "// Generated from the backend's dispatch table; do not edit by hand.\n"
      "// Regenerate with: cmake --build --preset debug --target bridge_typescript\n"
      "/* eslint-disable */\n\n";

  // Interfaces grouped by namespace, both in name order.
  std::map<std::string, std::vector<std::pair<std::string, const std::string*>>> by_ns;
  for (const auto& [qualified, body] : reg.interfaces) {
    auto dot = qualified.find('.');
    std::string ns = dot == std::string::npos ? "" : qualified.substr(0, dot);
    std::string name = dot == std::string::npos ? qualified : qualified.substr(dot + 1);
    by_ns[ns].emplace_back(std::move(name), &body);
  }
  for (const auto& [ns, records] : by_ns) {
    const bool wrapped = !ns.empty();
    if (wrapped) out += "export namespace " + ns + " {\n";
    for (const auto& [name, body] : records) {
      std::string text = "export interface " + name + " {\n" + *body + "}\n";
      if (wrapped) {
        std::string indented;
        std::size_t start = 0;
        while (start < text.size()) {
          auto end = text.find('\n', start);
          indented += "  " + text.substr(start, end - start + 1);
          start = end + 1;
        }
        text = std::move(indented);
      }
      out += text;
    }
    if (wrapped) out += "}\n";
    out += "\n";
  }

  out +=
      "// Every bound method: the call resolves with the result, or rejects with the\n"
      "// backend's error text.\n";
  out += "export interface BoundMethods {\n";
  for (const auto& [name, types] : methods) {
    if (!types) {
      out += "  " + name + "(...args: any[]): Promise<any>;\n";
      continue;
    }
    out += "  " + name + "(";
    for (std::size_t i = 0; i < types->params.size(); ++i) {
      if (i > 0) out += ", ";
      out += "arg" + std::to_string(i) + ": " + types->params[i];
    }
    out += "): Promise<" + types->result + ">;\n";
  }
  out += "}\n\n";

  out += "export const boundMethodNames = [\n";
  for (const auto& [name, _] : methods) out += "  \"" + name + "\",\n";
  out += "] as const;\n\n";
  out += "export type BoundMethodName = (typeof boundMethodNames)[number];\n";
  return out;
}

}  // namespace norvessa::bridge::ts

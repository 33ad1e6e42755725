#pragma once

// Plain log lines. Every module writes its lines here (LOG("backup: {} files", n)); the
// logger module installs its bridge as the sink at start-up, which classifies each line,
// cuts URL query strings and writes it to the structured log. Before that (and in tests
// that install nothing) lines go to standard error.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace norvessa::log {

// Structured entries: a message with named fields, for code below the logger module that
// must write one (the logger installs the entry sink at start-up).
enum class Level { kDebug, kInfo, kWarn, kError };
struct Field {
  std::string key;
  nlohmann::ordered_json value;
};
using EntrySink =
    std::function<void(Level level, std::string_view msg, std::vector<Field> fields)>;
// Replaces the entry sink; an empty sink makes entries plain lines again ("msg key=value").
EntrySink SetEntrySink(EntrySink sink);
void Entry(Level level, std::string_view msg, std::vector<Field> fields = {});

using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty sink restores standard error. Returns the previous sink.
Sink SetSink(Sink sink);
void Write(std::string_view line);

template <class... Args>
void Printf(fmt::format_string<Args...> f, Args&&... args) {
  Write(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace norvessa::log

#define LOG(...) ::norvessa::log::Printf(__VA_ARGS__)

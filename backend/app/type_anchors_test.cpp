// The interface takes its records from the generated declarations, so every record that a
// domain's routes answer with must be anchored once that domain has joined the anchors:
// a record added to a domain's answers and forgotten here fails this test.

#include "type_anchors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace norvessa::backend {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "staff_schedules" -> "StaffSchedules", the domain's prefix in the anchors.
std::string Prefix(const std::string& folder) {
  std::string out;
  bool upper = true;
  for (char c : folder) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::set<std::string> AnchorNames() {
  std::set<std::string> out;
  jsonrec::ApplyFields<TypeAnchors>([&](const auto&... field) { (out.insert(std::string(field.key)), ...); });
  return out;
}

TEST(TypeAnchors, EveryRecordAnAnchoredDomainAnswersWithIsAnchored) {
  const std::set<std::string> anchors = AnchorNames();
  // The records a domain declares, and the payloads of the envelopes its services and
  // controllers answer with.
  const std::regex declared(R"(NV_JSON_FIELDS\(\s*(\w+))");
  const std::regex answered(
      R"((?:APIResponse|APIResponseOmitData|Envelope)<\s*(?:std::vector<\s*)?(\w+)\s*>)");
  int domains = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(NORVESSA_SOURCE_DIR) / "backend/routes")) {
    if (!entry.is_directory() || !fs::exists(entry.path() / "types.h")) continue;
    const std::string prefix = Prefix(entry.path().filename().string());
    const bool joined = std::any_of(anchors.begin(), anchors.end(), [&](const std::string& a) {
      return a.starts_with(prefix) && a.size() > prefix.size() &&
             std::isupper(static_cast<unsigned char>(a[prefix.size()]));
    });
    if (!joined) continue;
    ++domains;
    std::set<std::string> records;
    const std::string types = Slurp(entry.path() / "types.h");
    for (std::sregex_iterator m(types.begin(), types.end(), declared), end; m != end; ++m) {
      records.insert((*m)[1]);
    }
    for (const char* file : {"services.h", "controllers.h"}) {
      const std::string text = Slurp(entry.path() / file);
      for (std::sregex_iterator m(text.begin(), text.end(), answered), end; m != end; ++m) {
        const std::string record = (*m)[1];
        if (!records.contains(record)) continue;  // not one of this domain's records
        EXPECT_TRUE(anchors.contains(prefix + record))
            << entry.path().filename().string() << "/" << file << " answers with " << record
            << ", which backend/app/type_anchors.h does not anchor as " << prefix << record;
      }
    }
  }
  EXPECT_GE(domains, 17) << "the anchored domains were not found under backend/routes";
}

}  // namespace
}  // namespace norvessa::backend

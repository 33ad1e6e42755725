// Process entry. The desktop start-up sequence joins here as the shell is built; for now
// the program reports the version it carries.
#include <cstdio>
#include <string>

#include "core/base/json_record.h"
#include "project_config.h"

namespace {

std::string EmbeddedVersion() {
  auto doc = norvessa::project_config::Find("project.json");
  if (!doc) return "";
  auto j = norvessa::Json::parse(doc->begin(), doc->end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("version") || !j["version"].is_string()) {
    return "";
  }
  return j["version"].get<std::string>();
}

}  // namespace

int main() {
  std::printf("norvessa %s\n", EmbeddedVersion().c_str());
  return 0;
}

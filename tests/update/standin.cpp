// A stand-in for the program in the install tests. Its version and behaviour come from a
// line that the test appends to a copy of this executable ("NV-STANDIN version=1.0.18
// behaviour=confirm"), read back through /proc/self/exe, so they travel with the file
// through links, renames and the way back. It starts as the program does: --version
// first, then the restart helper's supervising form, then the early update step; each
// start is recorded in "starts" in the data folder as "<version> <status text>".
//
// Behaviours: "confirm" records its start as confirmed and exits; "exit_early" exits with
// status 3 before confirming; "hang" neither confirms nor exits (until stopped); "crash"
// writes to app.db in the data folder, as a newer version's migrations would, then aborts;
// "wrong_version" answers --version with another version.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "modules/update/install.h"

namespace {

using namespace norvessa;

struct Trailer {
  std::string version = "0.0.0";
  std::string behaviour = "confirm";
};

Trailer ReadTrailer() {
  Trailer t;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  in.seekg(0, std::ios::end);
  auto size = static_cast<std::streamoff>(in.tellg());
  std::streamoff tail = std::min<std::streamoff>(size, 512);
  in.seekg(size - tail);
  std::string text(static_cast<std::size_t>(tail), '\0');
  in.read(text.data(), tail);
  auto at = text.rfind("\nNV-STANDIN ");
  if (at == std::string::npos) return t;
  std::string line = text.substr(at + 12);
  line = line.substr(0, line.find('\n'));
  auto field = [&](const std::string& key) -> std::string {
    auto k = line.find(key + "=");
    if (k == std::string::npos) return {};
    auto v = line.substr(k + key.size() + 1);
    return v.substr(0, v.find(' '));
  };
  if (auto v = field("version"); !v.empty()) t.version = v;
  if (auto b = field("behaviour"); !b.empty()) t.behaviour = b;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const Trailer me = ReadTrailer();
  if (args.size() == 2 && args[1] == "--version") {
    std::printf("%s\n", me.behaviour == "wrong_version" ? "9.9.9" : me.version.c_str());
    return 0;
  }
  if (update::RunSupervisorIfRequested(args)) return 0;

  auto inst = update::ThisInstallation();
  auto data = DataDirectory();
  if (!inst || !data) return 2;
  update::StartCheck check = update::CheckStartAfterUpdate(*inst, me.version);
  {
    std::ofstream starts(*data / "starts", std::ios::app);
    starts << me.version << " " << check.status_error << "\n";
  }
  if (me.behaviour == "exit_early") return 3;
  if (me.behaviour == "hang") {
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  if (me.behaviour == "crash") {
    std::ofstream db(*data / "app.db", std::ios::app);
    db << "migrated by " << me.version << "\n";
    db.close();
    std::abort();
  }
  return update::ConfirmStart(*inst, me.version) ? 0 : 4;
}

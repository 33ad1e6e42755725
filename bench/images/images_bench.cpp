// The local image operations of a 10 MiB image, as the interface calls them: the save
// takes the image as byte text ("[137,80,...]", some 36 MB), decodes, checks, seals and
// writes it; the read opens and returns it as byte text again. Each must stay well under
// what a user notices when a photo or a scanned document is opened.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/testing/fixture.h"
#include "modules/deviceauth/manager.h"
#include "modules/imagestore/imagestore.h"
#include "modules/server/images.h"
#include "modules/server/server.h"

namespace {
using namespace norvessa;

struct Station {
  Station() {
    log::SetSink([](std::string_view) {});
    db = std::move(*database::testing::TestDatabase::Create(/*apply_schema=*/false));
    data = db->dir() / "data";
    (void)EnsureDir(data, 0700);
    deviceauth::ManagerOptions device_options;
    device_options.protector = &protector;
    server::ServerOptions options;
    options.data_dir = data;
    options.image_store = std::make_shared<imagestore::ImageStore>(data, protector);
    manager = std::make_unique<server::ServerAppManager>(
        deviceauth::NewManager(data, "", std::move(device_options)), "1.0.17", db->pool(),
        std::move(options));
    std::string image = "\x89PNG\r\n\x1a\n" + RandomBytes(server::kMaxImageBytes - 8);
    text = server::EncodeByteText(image);
  }
  protect::FakeProtector protector;
  std::unique_ptr<database::testing::TestDatabase> db;
  std::filesystem::path data;
  std::unique_ptr<server::ServerAppManager> manager;
  std::string text;
};

Station& Shared() {
  static Station s;
  return s;
}

void BM_SaveImageToLocal10MiB(benchmark::State& state) {
  Station& s = Shared();
  for (auto _ : state) {
    auto r = s.manager->SaveImageToLocal("bench.png", s.text);
    if (!r || !r->Success) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveImageToLocal10MiB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->Iterations(1)
    ->ReportAggregatesOnly(true);

void BM_ReadLocalImage10MiB(benchmark::State& state) {
  Station& s = Shared();
  if (auto r = s.manager->SaveImageToLocal("bench.png", s.text); !r || !r->Success) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    auto r = s.manager->ReadLocalImage("bench.png");
    if (!r || r->size() != s.text.size()) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_ReadLocalImage10MiB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->Iterations(1)
    ->ReportAggregatesOnly(true);

}  // namespace

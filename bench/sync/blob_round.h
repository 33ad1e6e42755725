#pragma once

// The blobs of one round, as the sync benchmarks time it: `uploads` uploads of 200 KB wait
// for their cloud copy on a station with an image store, and each timed round reads, seals
// and sends the ten oldest and marks them, as the round does right after the uploads kind.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "bench/common/timed_runs.h"
#include "core/database/models/queries.h"
#include "modules/imagestore/imagestore.h"
#include "modules/sync/blobs.h"
#include "modules/sync/engine.h"
#include "tests/sync/harness.h"

namespace norvessa::bench {

inline constexpr std::size_t kBlobBytes = 200 * 1024;

// The rounds' wall times in ms; empty when fewer blobs were sent than the rounds should.
inline std::vector<double> TimeBlobRounds(testing::EngineStation& s,
                                          const testing::CloudAccount& account, int uploads,
                                          int rounds) {
  rounds = std::min(rounds, uploads / int(sync::kBlobsPerRound));
  std::string image(kBlobBytes, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = char((i * 2654435761u) >> 13);
  image.replace(0, 8, "\x89PNG\r\n\x1a\n");
  for (int i = 0; i < uploads; ++i) {
    const std::string uuid = fmt::format("019a0000-0000-7000-8000-{:012x}", i);
    Must(s.Exec(fmt::format(
        "INSERT INTO uploads (uuid, filename, mime_type, size, created_at, updated_at) VALUES "
        "('{0}', '{0}.png', 'image/png', {1}, '2026-03-02T08:{2:02}:{3:02}.000Z', "
        "'2026-03-02T08:00:00.000Z')",
        uuid, kBlobBytes, i / 60 % 60, i % 60)));
    image.replace(8, 4, fmt::format("{:04}", i % 10000));
    Must(s.images().EncryptAndWriteLocalImage(uuid + ".png", image));
  }
  models::Queries q(s.pool());
  const sync::CallCredentials creds{account.id, account.api_key, s.cloud().installation_id()};
  std::vector<double> wall;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    s.engine().pushImageBlobs(q, creds);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  auto sent = models::QueryOne<std::int64_t>(s.pool(),
                                             "SELECT COUNT(*) FROM uploads WHERE url IS NOT NULL");
  Must(sent);
  if (*sent != std::int64_t(rounds) * std::int64_t(sync::kBlobsPerRound)) {
    fmt::print(stderr, "only {} blobs sent in {} rounds\n", *sent, rounds);
    return {};
  }
  return wall;
}

}  // namespace norvessa::bench

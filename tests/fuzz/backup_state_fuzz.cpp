// libFuzzer target for the backup reminder's state file as the program reads it back at
// start-up (backend/modules/backup/transferable_state.cpp). An input is the file's text. A
// state that decodes, one of whose two times is a real instant of the years 2000 to 2199
// in the millisecond form, gives the reminder an instant, and any instant it gives is one
// of those its times name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/helpers/timestamps.h"
#include "modules/backup/transferable_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = jsonrec::ParseJson<backup::TransferableBackupState>(text);
  if (!state) return 0;
  auto at = backup::transferableBackupReferenceAt(*state);
  const std::string* texts[] = {&state->generatedAt, &state->firstSeenAt};
  for (const std::string* text : texts) {
    // A real instant of these centuries always gives the reminder an instant.
    if (backup::IsMillisecondInstant(*text) && (*text)[0] == '2' && (*text)[1] < '2' && !at) {
      std::abort();
    }
  }
  if (!at) return 0;
  // The instant is the one a stored text names.
  const auto micros = std::chrono::time_point_cast<helpers::Instant::duration>(*at);
  bool named = false;
  for (const std::string* text : texts) {
    auto parsed = helpers::ParseISOTimestamp(*text);
    named = named || (backup::IsMillisecondInstant(*text) && parsed && *parsed == micros);
  }
  if (!named) std::abort();
  return 0;
}

#pragma once

// The print settings of one practitioner for one kind of printed record (laboratory
// requests, documents): whether the barcode is printed and the watermark. One row of
// `configurations` per practitioner and kind, keyed by the kind's prefix and the
// practitioner's UUID; a practitioner without a row prints with the defaults. The rows stay
// on the server station and are not synchronised.

#include <string>
#include <string_view>

#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "core/types/watermark.h"

namespace norvessa::routes::print_settings {

// The stored and answered record, and the body that saves it.
struct PrintSettings {
  std::string practitioner_uuid = {};
  bool show_barcode = false;
  types::WatermarkConfig watermark = {};
  NV_JSON_FIELDS(PrintSettings, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("showBarcode", show_barcode), NV_FIELD("watermark", watermark))
};

// What differs between two kinds: the key prefix and the answers' texts.
struct PrintSettingsKind {
  std::string key_prefix;    // e.g. "lab_request_print_settings:"
  std::string loaded;        // a saved record was read
  std::string defaults;      // no saved record: the defaults
  std::string saved;         // a record was stored
  std::string load_failed;   // the row could not be read
  std::string parse_failed;  // the stored value does not decode
  std::string serialize_failed;
  std::string save_failed;
};

// The documents' kind: rows under "document_print_settings:" and their texts.
inline constexpr std::string_view kDocumentPrintSettingsKeyPrefix = "document_print_settings:";
const PrintSettingsKind& DocumentPrintSettingsKind();

// The defaults of a practitioner without saved settings: the barcode printed, no watermark.
PrintSettings DefaultPrintSettings(std::string practitioner_uuid);

// The row key: the prefix and the practitioner UUID trimmed and lower-cased, so that one
// practitioner has one row however a caller spells the UUID.
std::string PrintSettingsKey(std::string_view prefix, std::string_view practitioner_uuid);

class PrintSettingsStore {
 public:
  PrintSettingsStore(database::Pool& pool, PrintSettingsKind kind)
      : db_(pool), kind_(std::move(kind)) {}

  // The saved record (fields missing from it read as zero values), or the defaults when
  // the practitioner has none. A stored value that does not decode, empty or NULL
  // included, is a failure.
  types::APIResponse<PrintSettings> Get(std::string_view practitioner_uuid);

  // Stores the record as sent under its practitioner's key (an upsert: the later of two
  // saves wins) and answers it. Nothing of the body is checked here.
  types::APIResponse<PrintSettings> Upsert(const PrintSettings& settings);

 private:
  database::Pool& db_;
  PrintSettingsKind kind_;
};

}  // namespace norvessa::routes::print_settings

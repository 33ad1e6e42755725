#include "routes/print_settings/print_settings.h"

#include <optional>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/config_key.h"
#include "core/helpers/response.h"

namespace norvessa::routes::print_settings {

PrintSettings DefaultPrintSettings(std::string practitioner_uuid) {
  PrintSettings out;
  out.practitioner_uuid = std::move(practitioner_uuid);
  out.show_barcode = true;
  return out;
}

const PrintSettingsKind& DocumentPrintSettingsKind() {
  static const PrintSettingsKind kKind{
      .key_prefix = std::string(kDocumentPrintSettingsKeyPrefix),
      .loaded = "Print settings retrieved successfully",
      .defaults = "Default print settings",
      .saved = "Document print settings saved successfully",
      .load_failed = "Failed to load the document print settings",
      .parse_failed = "Failed to parse the saved document print settings",
      .serialize_failed = "Failed to serialize the document print settings",
      .save_failed = "Failed to save the document print settings",
  };
  return kKind;
}

std::string PrintSettingsKey(std::string_view prefix, std::string_view practitioner_uuid) {
  return helpers::PractitionerConfigurationKey(prefix, practitioner_uuid);
}

types::APIResponse<PrintSettings> PrintSettingsStore::Get(std::string_view practitioner_uuid) {
  auto value =
      models::Queries(db_).GetConfiguration(PrintSettingsKey(kind_.key_prefix, practitioner_uuid));
  if (!value) {
    if (IsNoRows(value.error())) {
      return helpers::Success(DefaultPrintSettings(std::string(practitioner_uuid)), kind_.defaults);
    }
    return helpers::Fail<PrintSettings>(kind_.load_failed, value.error());
  }
  auto decoded = jsonrec::ParseJson<PrintSettings>(value->value_or(""));
  if (!decoded) return helpers::Fail<PrintSettings>(kind_.parse_failed, decoded.error());
  return helpers::Success(std::move(*decoded), kind_.loaded);
}

types::APIResponse<PrintSettings> PrintSettingsStore::Upsert(const PrintSettings& settings) {
  std::string text;
  try {
    Json encoded;
    jsonrec::Encode(encoded, settings);
    text = encoded.dump();
  } catch (const Json::exception& e) {  // text that is not UTF-8
    return helpers::Fail<PrintSettings>(kind_.serialize_failed, MakeError(e.what()));
  }
  models::UpsertConfigurationParams p;
  p.Key = PrintSettingsKey(kind_.key_prefix, settings.practitioner_uuid);
  p.Value = std::move(text);
  if (auto saved = models::Queries(db_).UpsertConfiguration(p); !saved) {
    return helpers::Fail<PrintSettings>(kind_.save_failed, saved.error());
  }
  return helpers::Success(settings, kind_.saved);
}

}  // namespace norvessa::routes::print_settings

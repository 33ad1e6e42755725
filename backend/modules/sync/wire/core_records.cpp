#include "modules/sync/wire/core_records.h"

namespace norvessa::sync::wire {

std::optional<Json> EmbeddedJson(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // A text that is not JSON cannot travel as a value; it stays on this station alone
  // rather than stopping the whole batch from being written.
  if (value.is_discarded() || value.is_null()) return std::nullopt;
  return value;
}

std::optional<std::string> JsonText(const std::optional<Json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->dump();
}

namespace {

template <class Row>
std::optional<std::string> Check(const Json& record) {
  auto decoded = jsonrec::FromJson<Row>(record);
  if (!decoded) return decoded.error().message;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckPatientRow(const Json& record) {
  return Check<PatientRow>(record);
}
std::optional<std::string> CheckAppointmentRow(const Json& record) {
  return Check<AppointmentRow>(record);
}
std::optional<std::string> CheckConsultationRow(const Json& record) {
  return Check<ConsultationRow>(record);
}

}  // namespace norvessa::sync::wire

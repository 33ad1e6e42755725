/*
 * Converts JSON-bearing column texts to wire values and back, and reports why a record does not
 * decode as its row type. The two conversions are not exact inverses: spacing is lost, and a text
 * that cannot be sent becomes absent. The four problem functions share one template and differ
 * only in the row type they name.
 */
#include "modules/sync/wire/staff_rows.h"

#include "modules/sync/wire/batch.h"

namespace norvessa::sync::wire {
namespace {

// A value sits five levels down in a batch answer; deeper ones would fail the whole batch.
constexpr int kMaxValueNesting = kMaxNesting - 8;

template <class Row>
std::optional<std::string> ProblemOf(const Json& record) {
  auto decoded = jsonrec::FromJson<Row>(record);
  if (!decoded) return decoded.error().message;
  return std::nullopt;
}

}  // namespace

std::optional<Json> JsonValueOfText(const std::optional<std::string>& text) {
  if (!text || text->empty() || !NestsWithin(*text, kMaxValueNesting)) return std::nullopt;
  // With exceptions off, a malformed text yields a discarded value, which the next check turns
  // into absent.
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> TextOfJsonValue(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return value->dump();
}

std::optional<std::string> EmployeeRowProblem(const Json& r) { return ProblemOf<EmployeeRow>(r); }
std::optional<std::string> ServiceRowProblem(const Json& r) { return ProblemOf<ServiceRow>(r); }
std::optional<std::string> ConventionRowProblem(const Json& r) {
  return ProblemOf<ConventionRow>(r);
}
std::optional<std::string> PractitionerRowProblem(const Json& r) {
  return ProblemOf<PractitionerRow>(r);
}

}  // namespace norvessa::sync::wire

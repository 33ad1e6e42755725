#pragma once

// Reading a conflict's snapshots back and the field-by-field difference of its two copies,
// for the review of conflicts and for telling copies that agree from a real clash.
//
// A snapshot of the station's copy is in local-record form (conflicts.h), the cloud's copy
// in wire form, so which form a snapshot takes follows from `kept_source`: kept "cloud",
// the discarded copy is the local row as it was pushed; kept "local", the kept copy is the
// local row read back after the failed write. A kept snapshot that is NULL or empty stands
// for the station's current row.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "core/helpers/audit.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/family.h"

namespace norvessa::sync {

using helpers::FieldChange;

// How a compared field is shown: the text as it is; an optional text, "—" when absent or
// empty; a flag as "yes" or "no"; an amount with two decimals.
enum class Shown { kPlain, kOptional, kFlag, kAmount };

struct ComparedField {
  std::string_view key;  // the wire key, which is also the label the page translates
  Shown shown;
};

// The compared fields of the five reviewable kinds, in display order. Identities, links,
// times and the fields a user does not edit are never compared.
inline constexpr std::array<ComparedField, 21> kPatientFields{{
    {"firstName", Shown::kPlain},
    {"lastName", Shown::kOptional},
    {"dateOfBirth", Shown::kOptional},
    {"sex", Shown::kOptional},
    {"phoneNumber", Shown::kOptional},
    {"email", Shown::kOptional},
    {"address", Shown::kOptional},
    {"building", Shown::kOptional},
    {"nationalId", Shown::kOptional},
    {"bloodType", Shown::kOptional},
    {"insuranceType", Shown::kOptional},
    {"insuranceNumber", Shown::kOptional},
    {"insuranceHolderName", Shown::kOptional},
    {"insuranceHolderRelation", Shown::kOptional},
    {"mutuelleName", Shown::kOptional},
    {"mutuelleNumber", Shown::kOptional},
    {"guardianName", Shown::kOptional},
    {"guardianPhone", Shown::kOptional},
    {"guardianRelation", Shown::kOptional},
    {"notes", Shown::kOptional},
    {"isActive", Shown::kFlag},
}};
inline constexpr std::array<ComparedField, 10> kConsultationFields{{
    {"consultationDate", Shown::kPlain},
    {"followUpDate", Shown::kOptional},
    {"weight", Shown::kOptional},
    {"height", Shown::kOptional},
    {"bloodPressure", Shown::kOptional},
    {"temperature", Shown::kOptional},
    {"motif", Shown::kOptional},
    {"examNotes", Shown::kOptional},
    {"diagnosis", Shown::kOptional},
    {"plan", Shown::kOptional},
}};
inline constexpr std::array<ComparedField, 4> kAppointmentFields{{
    {"scheduledAt", Shown::kOptional},
    {"status", Shown::kPlain},
    {"visitType", Shown::kPlain},
    {"notes", Shown::kOptional},
}};
inline constexpr std::array<ComparedField, 14> kPaymentFields{{
    {"subtotalAmount", Shown::kAmount},
    {"surchargeAmount", Shown::kAmount},
    {"totalAmount", Shown::kAmount},
    {"patientShareAmount", Shown::kAmount},
    {"insurerShareAmount", Shown::kAmount},
    {"mutuelleShareAmount", Shown::kAmount},
    {"amountPaid", Shown::kAmount},
    {"status", Shown::kPlain},
    {"insurerClaimStatus", Shown::kPlain},
    {"insurerClaimReference", Shown::kOptional},
    {"notes", Shown::kOptional},
    {"cancelReason", Shown::kOptional},
    {"discountAmount", Shown::kAmount},
    {"discountReason", Shown::kOptional},
}};
inline constexpr std::array<ComparedField, 5> kPaymentTransactionFields{{
    {"amount", Shown::kAmount},
    {"paymentMethod", Shown::kPlain},
    {"paymentDate", Shown::kPlain},
    {"notes", Shown::kOptional},
    {"isActive", Shown::kFlag},
}};

// One entry per field, `Old` from the station's copy and `New` from the cloud's, both wire
// records as JSON.
std::vector<FieldChange> CompareFields(std::span<const ComparedField> fields, const Json& local,
                                       const Json& cloud);
// The entries whose two texts differ, in order.
std::vector<FieldChange> actuallyChanged(const std::vector<FieldChange>& changes);

// A row record from its local-record form. A member that is absent keeps its zero value, as
// a nullable that is not valid does; a member of the wrong type is an error.
template <models::RowRecord Row>
Result<Row> FromLocalRecordJson(const Json& j);

// What the review needs of a kind besides its family traits; specialised by each
// reviewable kind (review_kinds.h).
template <class Kind>
struct ReviewTraits;

// The snapshot readers: the discarded copy is in local-record form when the conflict kept
// "cloud", the kept copy when it kept "local"; any other source means wire form.
template <class Kind>
Result<typename KindTraits<Kind>::Wire> DiscardedRow(std::string_view kept_source,
                                                     std::string_view data);
template <class Kind>
Result<typename KindTraits<Kind>::Wire> KeptRow(std::string_view kept_source,
                                                std::string_view data);
// The kept snapshot when there is one, else the station's current row; absent when that
// row is missing or soft-deleted.
template <class Kind>
Result<std::optional<typename KindTraits<Kind>::Wire>> KeptOrLiveRow(
    models::Queries& q, std::string_view entity_uuid, std::string_view kept_source,
    const std::optional<std::string>& kept_data);
// The kind's full field list of two copies.
template <class Kind>
std::vector<FieldChange> DiffRows(const typename KindTraits<Kind>::Wire& local,
                                  const typename KindTraits<Kind>::Wire& cloud);

// The differing fields of one conflict row's two copies: absent for a kind outside the five
// reviewable kinds or a record that can no longer be read, an empty list for copies that
// agree on every compared field, the decoder's error for a snapshot that does not decode.
Result<std::optional<std::vector<FieldChange>>> ComputeConflictDiff(
    models::Queries& q, std::string_view entity_type, std::string_view entity_uuid,
    std::string_view kept_source, const std::optional<std::string>& kept_data,
    std::string_view discarded_data);

// ---- the templates' bodies ----

namespace diff_detail {

inline Status WrongType(std::string_view member, std::string_view expected) {
  return Fail(MakeError(fmt::format("snapshot member {} is not {}", member, expected),
                        ErrorKind::kInvalidInput));
}

template <class T>
Status ReadMember(const Json& j, std::string_view name, T& out) {
  using V = std::remove_cvref_t<T>;
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return Ok();
  const Json& v = *it;
  if constexpr (std::is_same_v<V, std::string>) {
    if (!v.is_string()) return WrongType(name, "a text");
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    if (!v.is_number_integer()) return WrongType(name, "a whole number");
    out = v.get<std::int64_t>();
  } else if constexpr (std::is_same_v<V, double>) {
    if (!v.is_number()) return WrongType(name, "a number");
    out = v.get<double>();
  } else {
    // A nullable column: {"String"|"Int64"|"Float64": value, "Valid": flag}.
    using Inner = typename V::value_type;
    constexpr std::string_view kValueKey = std::is_same_v<Inner, std::string> ? "String"
                                           : std::is_same_v<Inner, double>    ? "Float64"
                                                                              : "Int64";
    if (!v.is_object()) return WrongType(name, "a nullable value");
    auto valid = v.find("Valid");
    if (valid != v.end() && !valid->is_boolean() && !valid->is_null()) {
      return WrongType(name, "a nullable value");
    }
    Inner value{};
    NV_RETURN_IF_ERROR(ReadMember(v, kValueKey, value));
    out.reset();
    if (valid != v.end() && valid->is_boolean() && valid->get<bool>()) out = std::move(value);
  }
  return Ok();
}

template <class Kind>
Result<typename KindTraits<Kind>::Wire> ReadLocalForm(std::string_view data) {
  Json j = Json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail(MakeError("snapshot is not JSON", ErrorKind::kInvalidInput));
  NV_ASSIGN_OR_RETURN(auto row, FromLocalRecordJson<typename KindTraits<Kind>::Row>(j));
  return ReviewTraits<Kind>::ToRow(row);
}

template <class Kind>
Result<typename KindTraits<Kind>::Wire> ReadWireForm(std::string_view data) {
  return jsonrec::ParseJson<typename KindTraits<Kind>::Wire>(data);
}

}  // namespace diff_detail

template <models::RowRecord Row>
Result<Row> FromLocalRecordJson(const Json& j) {
  if (!j.is_object()) return Fail(MakeError("snapshot is not an object", ErrorKind::kInvalidInput));
  Row row{};
  Status st = Ok();
  std::size_t i = 0;
  row.Fields()([&](auto&... field) {
    ((st = st ? diff_detail::ReadMember(j, FieldNameOf(Row::kColumns[i++]), field) : st), ...);
  });
  if (!st) return Fail(st.error());
  return row;
}

template <class Kind>
Result<typename KindTraits<Kind>::Wire> DiscardedRow(std::string_view kept_source,
                                                     std::string_view data) {
  return kept_source == kKeptCloud ? diff_detail::ReadLocalForm<Kind>(data)
                                   : diff_detail::ReadWireForm<Kind>(data);
}

template <class Kind>
Result<typename KindTraits<Kind>::Wire> KeptRow(std::string_view kept_source,
                                                std::string_view data) {
  return kept_source == kKeptLocal ? diff_detail::ReadLocalForm<Kind>(data)
                                   : diff_detail::ReadWireForm<Kind>(data);
}

template <class Kind>
Result<std::optional<typename KindTraits<Kind>::Wire>> KeptOrLiveRow(
    models::Queries& q, std::string_view entity_uuid, std::string_view kept_source,
    const std::optional<std::string>& kept_data) {
  using Wire = typename KindTraits<Kind>::Wire;
  if (kept_data && !kept_data->empty()) {
    NV_ASSIGN_OR_RETURN(Wire kept, KeptRow<Kind>(kept_source, *kept_data));
    return std::optional<Wire>(std::move(kept));
  }
  Wire key{};
  key.id = entity_uuid;
  auto live = KindTraits<Kind>::ReadLocal(q, key);
  if (!live) {
    if (IsNoRows(live.error())) return std::optional<Wire>();
    return Fail(live.error());
  }
  if (live->DeletedAt.has_value()) return std::optional<Wire>();
  return std::optional<Wire>(ReviewTraits<Kind>::ToRow(*live));
}

template <class Kind>
std::vector<FieldChange> DiffRows(const typename KindTraits<Kind>::Wire& local,
                                  const typename KindTraits<Kind>::Wire& cloud) {
  return CompareFields(ReviewTraits<Kind>::kFields, jsonrec::ToJson(local),
                       jsonrec::ToJson(cloud));
}

}  // namespace norvessa::sync

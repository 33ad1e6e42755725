#pragma once

// PrescriptionService: the ordonnances practitioners issue from a consultation (numbered
// yearly, never edited, only voided), and each practitioner's favourite and most prescribed
// drugs. Every operation answers an envelope; the routes audit and announce after it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/prescriptions/types.h"

namespace norvessa::routes::prescriptions {

// The quick picks' most-used rows when the caller asks for no positive limit.
inline constexpr std::int64_t kDefaultQuickPickLimit = 12;

// The prescription of that uuid (voided or not, not soft-deleted) with its live lines in
// line order, read through `q` (the pool or the caller's transaction); the no-rows error
// when there is none. The staff audit reader labels entries with the same row.
Result<Prescription> getByUUID(models::Queries& q, std::string_view uuid);

// A quantity below 1 becomes 1.
std::int64_t quantityOr(std::int64_t quantity);

// A line is a narcotic when the list it was sent with is "narcotic" (trimmed, any case) or
// the catalogue drug it names, live or deleted, is on that list.
Result<bool> isNarcoticLine(models::Queries& q, const CreatePrescriptionItemRequest& line);

Prescription toPrescription(const models::GetPrescriptionByUUIDRow& row);
PrescriptionItem toItem(const models::PrescriptionItem& row);
PrescriptionSummary toSummary(const models::ListPrescriptionsRow& row);
QuickPickDrug toDrugFromFavoriteRow(const models::ListFavoriteDrugsRow& row);
QuickPickDrug toDrugFromUsageRow(const models::ListMostUsedDrugsRow& row);

class PrescriptionService {
 public:
  // The clock gives the year of the numbers, the creation time of prescriptions, today's
  // default date and the time of a favourite's deletion record.
  explicit PrescriptionService(database::Pool& pool,
                               std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(pool), clock_(std::move(clock)) {}

  // Checks the lines, resolves the practitioner, then in one BEGIN IMMEDIATE transaction:
  // the consultation's patient compared with the request's, the number, the header, each
  // line with its usage counter, and the saved prescription read back; then the commit.
  // A failure anywhere leaves nothing written.
  Envelope<Prescription> CreatePrescription(const CreatePrescriptionRequest& request);
  Envelope<Prescription> GetPrescriptionByUUID(std::string_view uuid);
  Envelope<PrescriptionListResponse> ListPrescriptions(const ListPrescriptionsRequest& request);
  // The void and the reload of the voided prescription share one transaction.
  Envelope<Prescription> VoidPrescription(const VoidPrescriptionRequest& request);
  // A removal and its deletion record share one transaction.
  Envelope<QuickPicksResponse> ToggleDrugFavorite(const ToggleDrugFavoriteRequest& request);
  Envelope<QuickPicksResponse> GetQuickPicks(const QuickPicksRequest& request);

  database::Pool& pool() const { return db_; }

 private:
  // The next number of the year, and the instant it was drawn at, on the transaction `q`.
  struct Numbered {
    std::string number;
    std::string created_at;
  };
  Result<Numbered> generateOrdonnanceNumber(models::Queries& q);

  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
};

inline PrescriptionService NewPrescriptionService(
    database::Pool& pool, std::shared_ptr<const Clock> clock = SystemClock::Shared()) {
  return PrescriptionService(pool, std::move(clock));
}

}  // namespace norvessa::routes::prescriptions

/*
 * Saves, finds, lists, counts, deletes and imports drugs, answering with envelopes that carry
 * either data or an error text. Saving and importing each take the write lock before their first
 * statement and return without committing on an error, so a partial write does not stay. Class
 * memberships follow the DCI: a save renews them inside its own transaction, while an import does
 * so after its commit. Database rows are turned into API types by ToDrug and ToStats at the end of
 * each path.
 */
#include "routes/drugs/services.h"

#include <utility>

#include "core/base/log.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/names.h"
#include "core/helpers/pagination.h"
#include "core/helpers/response.h"
#include "core/text/utf8.h"

namespace norvessa::routes::drugs {

namespace {

constexpr std::int64_t kDefaultPerPage = 50;
constexpr std::int64_t kMaxPerPage = 200;

// Strips ASCII white space from both ends; text made of nothing else becomes empty, which is how
// blank brands are detected. The characters are listed because the standard isspace is undefined
// for the negative char values that UTF-8 bytes can have.
std::string TrimSpaces(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Flags are stored as integers, and only 1 reads as true. Nullable columns are passed on as they
// are, so a NULL stays apart from an empty text.
Drug ToDrug(const models::Drug& row) {
  Drug d;
  d.id = row.ID;
  d.uuid = row.Uuid;
  d.catalog_id = row.CatalogID;
  d.registration = row.Registration;
  d.code = row.Code;
  d.dci = row.Dci;
  d.brand = row.Brand;
  d.form = row.Form;
  d.dosage = row.Dosage;
  d.packaging = row.Packaging;
  d.list = row.List;
  d.hospital = row.Hospital == 1;
  d.retail = row.Retail == 1;
  d.kind = row.Kind;
  d.origin = row.Origin;
  d.laboratory = row.Laboratory;
  d.country = row.Country;
  d.status = row.Status;
  d.registered_at = row.RegisteredAt;
  d.expires_at = row.ExpiresAt;
  d.withdrawn_at = row.WithdrawnAt;
  d.withdrawal_reason = row.WithdrawalReason;
  d.is_manual = row.IsManual == 1;
  d.catalog_edition = row.CatalogEdition;
  d.created_at = row.CreatedAt;
  d.updated_at = row.UpdatedAt;
  return d;
}

// Filled by position, so the order here must follow the field order of DrugStats; two swapped
// counts would still compile.
DrugStats ToStats(const models::GetDrugStatsRow& row) {
  return DrugStats{row.Total,  row.Active,    row.NotRenewed, row.Withdrawn,
                   row.Manual, row.Retail,    row.Narcotics,  row.CatalogEdition};
}

// One live drug by its UUID, through the list's own query.
Result<models::Drug> FindByUUID(database::Dbtx& db, std::string_view uuid) {
  // The caller chooses the connection: the save passes its open transaction, so the row it reads
  // cannot change before it is written.
  models::ListDrugsParams p;
  p.Uuid = std::string(uuid);
  p.Limit = 1;
  NV_ASSIGN_OR_RETURN(auto rows, models::Queries(db).ListDrugs(p));
  // An empty result is no error to the list query. Turning it into the no-rows error lets
  // NotFoundOrError answer "not found" and not a general failure.
  if (rows.empty()) return Fail(NoRowsError());
  return std::move(rows.front().drug);
}

// Compares the fields a request can set. The catalogue id, the dates, the withdrawal reason and
// the edition are left out because a save copies them unchanged from the stored row.
std::vector<helpers::FieldChange> DrugChanges(const models::Drug& before, const models::Drug& after) {
  using helpers::ChangedBool;
  using helpers::ChangedPtr;
  return {
      ChangedPtr("brand", before.Brand, after.Brand),
      ChangedPtr("dci", before.Dci, after.Dci),
      ChangedPtr("form", before.Form, after.Form),
      ChangedPtr("dosage", before.Dosage, after.Dosage),
      ChangedPtr("packaging", before.Packaging, after.Packaging),
      ChangedPtr("registration", before.Registration, after.Registration),
      ChangedPtr("code", before.Code, after.Code),
      ChangedPtr("list", before.List, after.List),
      ChangedBool("hospital", before.Hospital == 1, after.Hospital == 1),
      ChangedBool("retail", before.Retail == 1, after.Retail == 1),
      ChangedPtr("kind", before.Kind, after.Kind),
      ChangedPtr("origin", before.Origin, after.Origin),
      ChangedPtr("laboratory", before.Laboratory, after.Laboratory),
      ChangedPtr("country", before.Country, after.Country),
      ChangedPtr("status", before.Status, after.Status),
  };
}

}  // namespace

// Joins the texts with single spaces and folds the result. Stored keys of saved drugs and typed
// search texts both pass through here, so they are folded alike and can be compared.
std::string SearchKey(const std::vector<std::optional<std::string>>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator is added even for a missing text: brand "A", no DCI and form "B" give "A", two
    // spaces, "B" before folding.
    if (i > 0) joined.push_back(' ');
    if (texts[i]) joined += *texts[i];
  }
  return helpers::FoldName(joined);
}

Envelope<Drug> DrugService::UpsertDrug(const UpsertDrugRequest& req, std::string_view actor_uuid) {
  const std::string brand = TrimSpaces(req.brand);
  if (brand.empty()) {
    return helpers::Fail<Drug>("A drug name is required", MakeError("empty brand"));
  }
  // An empty UUID counts as none, so both create a drug.
  const bool create = !req.uuid || req.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *req.uuid;

  // The lock is taken before the stored row is read. Otherwise another save could land between the
  // read and the write, and its fields would be overwritten with older values.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<Drug>("Failed to start saving the drug", tx.error());
  models::Queries q(*tx);
  std::optional<models::Drug> stored;
  if (!create) {
    auto row = FindByUUID(*tx, uuid);
    // An unknown UUID is refused, never used to create a drug under it.
    if (!row) return helpers::NotFoundOrError<Drug>(row.error(), "Failed to load the drug");
    stored = std::move(*row);
  }

  // A field that was sent wins, an empty text included; else the stored value on update.
  auto settle = [&](const std::optional<std::string>& sent,
                    std::optional<std::string> models::Drug::*column) {
    if (sent) return sent;
    // On creation a field that was not sent stays NULL.
    return stored ? (*stored).*column : std::optional<std::string>();
  };
  models::UpsertDrugParams p;
  p.Uuid = uuid;
  p.Brand = brand;
  p.Registration = settle(req.registration, &models::Drug::Registration);
  p.Code = settle(req.code, &models::Drug::Code);
  p.Dci = settle(req.dci, &models::Drug::Dci);
  p.Form = settle(req.form, &models::Drug::Form);
  p.Dosage = settle(req.dosage, &models::Drug::Dosage);
  p.Packaging = settle(req.packaging, &models::Drug::Packaging);
  p.List = settle(req.list, &models::Drug::List);
  p.Kind = settle(req.kind, &models::Drug::Kind);
  p.Origin = settle(req.origin, &models::Drug::Origin);
  p.Laboratory = settle(req.laboratory, &models::Drug::Laboratory);
  p.Country = settle(req.country, &models::Drug::Country);
  // Unlike the fields above, an empty status counts as not sent: an update keeps the stored one, a
  // new drug becomes "active".
  if (req.status && !req.status->empty()) {
    p.Status = *req.status;
  } else {
    p.Status = stored ? stored->Status : "active";
  }
  // A sent false is a value of its own and writes 0; only a missing field falls back to the stored
  // flag, or to 0 for a new drug.
  p.Hospital = req.hospital ? (*req.hospital ? 1 : 0) : (stored ? stored->Hospital : 0);
  p.Retail = req.retail ? (*req.retail ? 1 : 0) : 1;
  // No request field feeds these columns, so they are carried over from the stored row to survive
  // the update.
  if (stored) {
    p.CatalogID = stored->CatalogID;
    p.RegisteredAt = stored->RegisteredAt;
    p.ExpiresAt = stored->ExpiresAt;
    p.WithdrawnAt = stored->WithdrawnAt;
    p.WithdrawalReason = stored->WithdrawalReason;
    p.CatalogEdition = stored->CatalogEdition;
  }
  // Built from the settled values, so it must come after them. An update that sends only a new
  // brand still keeps the stored DCI, form and dosage searchable.
  p.Search = SearchKey({brand, p.Dci, p.Form, p.Dosage});
  // Any drug saved here is marked manual, one that came from the catalogue included.
  p.IsManual = 1;

  auto saved = q.UpsertDrug(p);
  if (!saved) return helpers::Fail<Drug>("Failed to save the drug", saved.error());
  // The drug's memberships follow its DCI, so a corrected molecule is checked as what it
  // now is.
  const bool dci_changed = stored ? stored->Dci != saved->Dci : saved->Dci.has_value();
  // A new drug needs this only when it has a DCI. On update NULL and an empty text count as
  // different, and a DCI that was cleared is tagged again too, which removes its memberships.
  if (dci_changed) {
    // Reads through the open transaction, and an error here or in the retagging gives up the whole
    // save, so a drug is not stored with the memberships of its former DCI.
    auto lookup = LoadInteractionClassLookup(*tx, *reference_);
    if (!lookup) return helpers::Fail<Drug>("Failed to save the drug", lookup.error());
    if (auto st = RetagDrug(q, uuid, saved->Dci, *lookup); !st) {
      return helpers::Fail<Drug>("Failed to save the drug", st.error());
    }
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<Drug>("Failed to save the drug", st.error());

  // The audit entry is written after the commit, so it records only saves that took effect.
  if (stored) {
    helpers::LogAuditWithChanges(db_, actor_uuid, "update", kEntity, uuid,
                                 DrugChanges(*stored, *saved));
  } else {
    helpers::LogAudit(db_, actor_uuid, "create", kEntity, uuid, std::nullopt);
  }
  return helpers::Success(ToDrug(*saved), "Drug saved successfully");
}

Envelope<Drug> DrugService::GetDrugByUUID(std::string_view uuid) {
  auto row = FindByUUID(db_, uuid);
  if (!row) return helpers::NotFoundOrError<Drug>(row.error(), "Failed to retrieve the drug");
  return helpers::Success(ToDrug(*row), "Drug retrieved successfully");
}

Envelope<DrugListResponse> DrugService::ListDrugs(const ListDrugsRequest& request) {
  std::string search = SearchKey({request.search});
  // One character is too short to search for and gives the unfiltered list. The length is counted
  // in code points, so a single character of several bytes does not pass as two.
  if (text::DecodeUtf8(search).size() < 2) search.clear();
  std::int64_t per_page = request.per_page;
  // Keeps the page size between 1 and 200: 0 or -3 becomes 50, and 500 becomes 200.
  if (per_page < 1) per_page = kDefaultPerPage;
  if (per_page > kMaxPerPage) per_page = kMaxPerPage;
  const std::int64_t page = request.page < 1 ? 1 : request.page;

  models::Queries q(db_);
  const std::int64_t retail = request.retail_only ? 1 : 0;
  const std::int64_t manual = request.manual_only ? 1 : 0;
  const std::int64_t active = request.active_only ? 1 : 0;
  // The count must use the same filters as the list below, or the number of pages would not fit
  // the rows.
  auto total = q.CountDrugs(
      {request.status, request.list, request.code, retail, manual, active, search});
  if (!total) return helpers::Fail<DrugListResponse>("Failed to count drugs", total.error());
  // The search text comes first here but last in the count above, and both are filled by position.
  // The empty text after it is the UUID filter that FindByUUID uses. With 50 rows a page, page 3
  // skips 100.
  auto rows = q.ListDrugs({search, "", request.status, request.list, request.code, retail, manual,
                           active, (page - 1) * per_page, per_page});
  if (!rows) return helpers::Fail<DrugListResponse>("Failed to list drugs", rows.error());
  // These counts take no filter, so they stay the same whatever the search.
  auto stats = q.GetDrugStats();
  if (!stats) {
    return helpers::Fail<DrugListResponse>("Failed to load the catalogue counts", stats.error());
  }
  DrugListResponse out;
  out.drugs.reserve(rows->size());
  for (const auto& row : *rows) out.drugs.push_back(ToDrug(row.drug));
  out.pagination = helpers::NewPagination(page, per_page, *total);
  out.stats = ToStats(*stats);
  return helpers::Success(std::move(out), "Drugs retrieved successfully");
}

Envelope<DrugStats> DrugService::GetDrugStats() {
  auto stats = models::Queries(db_).GetDrugStats();
  if (!stats) return helpers::Fail<DrugStats>("Failed to load the catalogue counts", stats.error());
  return helpers::Success(ToStats(*stats), "Catalogue counts retrieved successfully");
}

Envelope<Drug> DrugService::DeleteDrug(std::string_view uuid) {
  // Read before the deletion, as the answer returns the drug and the look-up finds live drugs
  // only.
  auto row = FindByUUID(db_, uuid);
  if (!row) return helpers::NotFoundOrError<Drug>(row.error(), "Failed to load the drug");
  auto deleted = models::Queries(db_).SoftDeleteDrug(uuid);
  if (!deleted) {
    // No transaction spans the two statements, so this error too is checked for "not found".
    return helpers::NotFoundOrError<Drug>(deleted.error(), "Failed to delete the drug");
  }
  return helpers::Success(ToDrug(*row), "Drug deleted successfully");
}

Envelope<ImportResult> DrugService::ImportCatalog() {
  // The file is decoded before the write lock is taken, so other writers do not wait for the
  // decoding.
  auto catalog = reference_->LoadCatalog();
  if (!catalog) {
    return helpers::Fail<ImportResult>("Failed to read the drug catalogue", catalog.error());
  }
  // Every entry or none: the write lock is taken at the start, so a save of a drug by
  // hand cannot slip in between the entries.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<ImportResult>("Failed to start the import", tx.error());
  models::Queries q(*tx);
  ImportResult result;
  result.edition = catalog->edition;
  result.source = catalog->source;
  // Counts the entries skipped below as well: with 100 entries, 2 of them without a brand, the
  // total is 100 and the imported count 98.
  result.total = static_cast<std::int64_t>(catalog->drugs.size());
  for (const auto& e : catalog->drugs) {
    if (TrimSpaces(e.brand).empty()) continue;
    models::ImportCatalogDrugParams p;
    p.Uuid = helpers::GenerateUUID();
    p.CatalogID = e.id;
    p.Registration = e.registration;
    p.Code = e.code;
    p.Dci = e.dci;
    p.Brand = e.brand;
    p.Form = e.form;
    p.Dosage = e.dosage;
    p.Packaging = e.packaging;
    p.List = e.list;
    p.Hospital = e.hospital ? 1 : 0;
    p.Retail = e.retail ? 1 : 0;
    p.Kind = e.kind;
    p.Origin = e.origin;
    p.Laboratory = e.laboratory;
    p.Country = e.country;
    p.Status = e.status;
    p.RegisteredAt = e.registered_at;
    p.ExpiresAt = e.expires_at;
    p.WithdrawnAt = e.withdrawn_at;
    p.WithdrawalReason = e.withdrawal_reason;
    // The catalogue brings its own search text, so SearchKey is not called for these rows.
    p.Search = e.search;
    p.CatalogEdition = catalog->edition;
    // The first failing entry ends the import, and the entries before it are not committed.
    if (auto st = q.ImportCatalogDrug(p); !st) {
      return helpers::Fail<ImportResult>("Failed to import the drug catalogue", st.error());
    }
    ++result.imported;
  }
  if (auto st = tx->Commit(); !st) {
    return helpers::Fail<ImportResult>("Failed to finish the import", st.error());
  }
  auto stats = models::Queries(db_).GetDrugStats();
  if (!stats) {
    return helpers::Fail<ImportResult>("Failed to load the catalogue counts", stats.error());
  }
  result.stats = ToStats(*stats);
  // Reports the number of drugs marked manual once the import is done.
  result.kept = result.stats.manual;
  // Runs after the commit because it works on the pool in a transaction of its own and must see
  // the imported rows. A failure is only logged: the import stands, and the same step runs again
  // at the next start of the program.
  if (auto tagged = EnsureInteractionClassMembers(db_, *reference_); !tagged) {
    log::Printf("drugs: failed to tag imported drugs with interaction classes: {}",
                tagged.error().message);
  }
  return helpers::Success(std::move(result), "Drug catalogue imported successfully");
}

}  // namespace norvessa::routes::drugs

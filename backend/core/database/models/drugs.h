/*
 * Defines the records and SQL texts with which the drug and drug-interaction tables are read and
 * written. A parameter record passes its members through Fields in placeholder order; a row record
 * names its columns in kColumns and gives the matching members, in the same order, through Fields.
 * The drug statements are assembled from a shared column list and filter macro that end with their
 * section. Interaction data builds on drugs: memberships link a drug to classes, and a pair joins
 * two sides, each a class or a substance. Drugs and classes carry deleted_at, which some lookups
 * filter on and others ignore.
 */
#pragma once

// The drug catalogue and the interaction reference data: drugs.sql,
// drug_interaction_classes.sql, drug_interaction_class_members.sql and
// drug_interaction_pairs.sql, their row and parameter records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

// ---- drugs.sql ----

struct Drug {
  std::int64_t ID = 0;
  std::string Uuid;
  // Optional members stand for columns that may be NULL. The plain strings and integers have no
  // state for NULL, so their columns have to hold a value in every row read.
  std::optional<std::string> CatalogID;
  std::optional<std::string> Registration;
  std::optional<std::string> Code;
  std::optional<std::string> Dci;
  std::string Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Dosage;
  std::optional<std::string> Packaging;
  std::optional<std::string> List;
  // Flags are integers, not bool. The list filters test retail and is_manual for exactly 1, so a
  // value such as 2 would not count as set.
  std::int64_t Hospital = 0;
  std::int64_t Retail = 0;
  std::optional<std::string> Kind;
  std::optional<std::string> Origin;
  std::optional<std::string> Laboratory;
  std::optional<std::string> Country;
  std::string Status;
  std::optional<std::string> RegisteredAt;
  std::optional<std::string> ExpiresAt;
  std::optional<std::string> WithdrawnAt;
  std::optional<std::string> WithdrawalReason;
  // Stored just as the writer supplies it; no statement here derives it from the other columns.
  // Whoever changes Brand must rebuild this text as well, or searching and name ranking go on
  // using the old brand.
  std::string Search;
  // 1 marks a hand-kept row, which later catalogue imports leave alone; 0 lets them overwrite it.
  std::int64_t IsManual = 0;
  std::optional<std::string> CatalogEdition;
  std::string CreatedAt;
  std::string UpdatedAt;
  // Empty on a live drug. SoftDeleteDrug sets it and a catalogue import of the same catalog_id
  // clears it again, while UpsertDrug leaves it as it was.
  std::optional<std::string> DeletedAt;

  // Must agree in order and number with Fields and with NV_DRUG_COLUMNS. The size does not catch a
  // forgotten name: an array of 28 given 27 initialisers still compiles and leaves the last one
  // empty.
  static constexpr std::array<std::string_view, 28> kColumns{
      "id",           "uuid",          "catalog_id",   "registration",      "code",
      "dci",          "brand",         "form",         "dosage",            "packaging",
      "list",         "hospital",      "retail",       "kind",              "origin",
      "laboratory",   "country",       "status",       "registered_at",     "expires_at",
      "withdrawn_at", "withdrawal_reason", "search",   "is_manual",         "catalog_edition",
      "created_at",   "updated_at",    "deleted_at"};
  // Being a template, it has its body instantiated and its return type deduced only where it is
  // called. Row records offer a non-const Fields, parameter records a const one.
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, CatalogID, Registration, Code, Dci, Brand, Form, Dosage, Packaging, List,
               Hospital, Retail, Kind, Origin, Laboratory, Country, Status, RegisteredAt, ExpiresAt,
               WithdrawnAt, WithdrawalReason, Search, IsManual, CatalogEdition, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct ListDrugsRow {
  Drug drug;
  // 0 when the search text begins with the term, otherwise 1. Without a term it is 1 for every
  // row, so status decides the order.
  std::int64_t NameRank = 0;
  // name_rank comes last, as column 29, because the SELECT writes its CASE expression after the 28
  // drug columns. TieAfter below has to keep the same place for NameRank.
  static constexpr auto kColumns =
      ConcatColumns(Drug::kColumns, std::array<std::string_view, 1>{"name_rank"});
  template <class = void>
  auto Fields() {
    return TieAfter(drug.Fields(), NameRank);
  }
};

struct ListDrugsParams {
  std::string Search;  // ?1; empty: no search
  // Empty means no restriction, as for Status, List and Code. A set filter never matches a NULL
  // column, so asking for one List drops the drugs that have none.
  std::string Uuid;    // ?2
  std::string Status;  // ?3
  std::string List;    // ?4
  std::string Code;    // ?5
  // 0 switches the filter off; it does not ask for the opposite. RetailOnly = 0 returns retail and
  // other drugs alike, and 1 keeps only those with retail = 1. ActiveOnly is combined with Status
  // by AND, so ActiveOnly = 1 with Status "withdrawn" finds nothing.
  std::int64_t RetailOnly = 0;
  std::int64_t ManualOnly = 0;
  std::int64_t ActiveOnly = 0;
  std::int64_t Offset = 0;
  // Has to be set by the caller: LIMIT 0 returns no rows. For the third page of 20, Limit is 20
  // and Offset 40.
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    // The position here is the placeholder number, which makes Offset ?9 and Limit ?10 even though
    // the SQL writes LIMIT first. Inserting a member in the middle shifts every number after it.
    return Tie(Search, Uuid, Status, List, Code, RetailOnly, ManualOnly, ActiveOnly, Offset, Limit);
  }
};

// Holds the list's filters in another order: Status is ?1 here but ?3 in ListDrugsParams, and
// Search is ?7 instead of ?1. The two records cannot share one Fields order.
struct CountDrugsParams {
  std::string Status;
  std::string List;
  std::string Code;
  std::int64_t RetailOnly = 0;
  std::int64_t ManualOnly = 0;
  std::int64_t ActiveOnly = 0;
  std::string Search;
  template <class = void>
  auto Fields() const {
    return Tie(Status, List, Code, RetailOnly, ManualOnly, ActiveOnly, Search);
  }
};

// The counts overlap and need not add up to Total: a hand-kept retail drug that is active counts
// in Active, Manual and Retail, and a status other than the three named counts in Total alone.
struct GetDrugStatsRow {
  std::int64_t Total = 0;
  std::int64_t Active = 0;
  std::int64_t NotRenewed = 0;
  std::int64_t Withdrawn = 0;
  std::int64_t Manual = 0;
  std::int64_t Retail = 0;
  std::int64_t Narcotics = 0;
  // The greatest edition by SQL comparison among live drugs, or an empty string if none of them
  // has one.
  std::string CatalogEdition;
  static constexpr std::array<std::string_view, 8> kColumns{
      "total", "active", "not_renewed", "withdrawn", "manual", "retail", "narcotics",
      "catalog_edition"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Active, NotRenewed, Withdrawn, Manual, Retail, Narcotics, CatalogEdition);
  }
};

// The members match the 24 columns of the INSERT. id, created_at, updated_at and deleted_at are
// not among them, so a new row takes those from the table.
struct UpsertDrugParams {
  std::string Uuid;
  std::optional<std::string> CatalogID;
  std::optional<std::string> Registration;
  std::optional<std::string> Code;
  std::optional<std::string> Dci;
  std::string Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Dosage;
  std::optional<std::string> Packaging;
  std::optional<std::string> List;
  std::int64_t Hospital = 0;
  // Defaults to 1 here but to 0 in ImportCatalogDrugParams, so a caller that leaves it alone
  // stores a retail drug by one route and a non-retail one by the other.
  std::int64_t Retail = 1;
  std::optional<std::string> Kind;
  std::optional<std::string> Origin;
  std::optional<std::string> Laboratory;
  std::optional<std::string> Country;
  std::string Status;
  std::optional<std::string> RegisteredAt;
  std::optional<std::string> ExpiresAt;
  std::optional<std::string> WithdrawnAt;
  std::optional<std::string> WithdrawalReason;
  std::string Search;
  std::int64_t IsManual = 0;
  std::optional<std::string> CatalogEdition;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, CatalogID, Registration, Code, Dci, Brand, Form, Dosage, Packaging, List,
               Hospital, Retail, Kind, Origin, Laboratory, Country, Status, RegisteredAt, ExpiresAt,
               WithdrawnAt, WithdrawalReason, Search, IsManual, CatalogEdition);
  }
};

// UpsertDrug's columns without is_manual.
struct ImportCatalogDrugParams {
  std::string Uuid;
  // The key on which an import recognises an entry. NULLs do not conflict with each other in a
  // unique index, so an entry without an id is inserted as a new row each time.
  std::optional<std::string> CatalogID;
  std::optional<std::string> Registration;
  std::optional<std::string> Code;
  std::optional<std::string> Dci;
  std::string Brand;
  std::optional<std::string> Form;
  std::optional<std::string> Dosage;
  std::optional<std::string> Packaging;
  std::optional<std::string> List;
  std::int64_t Hospital = 0;
  std::int64_t Retail = 0;
  std::optional<std::string> Kind;
  std::optional<std::string> Origin;
  std::optional<std::string> Laboratory;
  std::optional<std::string> Country;
  std::string Status;
  std::optional<std::string> RegisteredAt;
  std::optional<std::string> ExpiresAt;
  std::optional<std::string> WithdrawnAt;
  std::optional<std::string> WithdrawalReason;
  std::string Search;
  std::optional<std::string> CatalogEdition;
  template <class = void>
  auto Fields() const {
    // Gives 23 values for 24 columns: the SQL writes a literal 0 for is_manual between Search and
    // CatalogEdition. Adding IsManual here would shift CatalogEdition out of its place.
    return Tie(Uuid, CatalogID, Registration, Code, Dci, Brand, Form, Dosage, Packaging, List,
               Hospital, Retail, Kind, Origin, Laboratory, Country, Status, RegisteredAt, ExpiresAt,
               WithdrawnAt, WithdrawalReason, Search, CatalogEdition);
  }
};

// A macro and not a constant, because adjacent string literals are joined only when they are
// literals. It is undefined after the last statement that uses it, so a new drug statement with
// this list belongs above that point.
#define NV_DRUG_COLUMNS                                                                       \
  "id, uuid, catalog_id, registration, code, dci, brand, form, dosage, packaging, list, "     \
  "hospital, retail, kind, origin, laboratory, country, status, registered_at, expires_at, "  \
  "withdrawn_at, withdrawal_reason, search, is_manual, catalog_edition, created_at, "         \
  "updated_at, deleted_at"

// The filters of the list and of its count, over live drugs. The search text is matched
// with LIKE as given, so "%" and "_" in it act as wildcards.
#define NV_DRUG_FILTERS(status, list, code, retail, manual, active, search)                     \
  "deleted_at IS NULL"                                                                          \
  " AND (" status " = '' OR status = " status ")"                                               \
  " AND (" list " = '' OR list = " list ")"                                                     \
  " AND (" code " = '' OR code = " code ")"                                                     \
  " AND (" retail " = 0 OR retail = 1)"                                                         \
  " AND (" manual " = 0 OR is_manual = 1)"                                                      \
  " AND (" active " = 0 OR status = 'active')"                                                  \
  " AND (" search " = '' OR search LIKE '%' || " search " || '%' OR registration LIKE " search \
  " || '%')"

// The name rank reads the folded search text, which begins with the folded brand.
inline constexpr std::string_view kListDrugs =
    "-- name: ListDrugs :many\n"
    "SELECT " NV_DRUG_COLUMNS
    ", CASE WHEN ?1 = '' THEN 1 WHEN search LIKE ?1 || '%' THEN 0 ELSE 1 END AS name_rank"
    " FROM drugs WHERE " NV_DRUG_FILTERS("?3", "?4", "?5", "?6", "?7", "?8", "?1")
    " AND (?2 = '' OR uuid = ?2)"
    " ORDER BY name_rank ASC,"
    " CASE status WHEN 'active' THEN 0 WHEN 'not_renewed' THEN 1 ELSE 2 END ASC,"
    " is_manual DESC, brand ASC, dosage ASC"
    " LIMIT ?10 OFFSET ?9";

// The "\n" after the name line is needed: "--" starts an SQL comment that runs to the end of the
// line, and without the break the SELECT would be part of it.
inline constexpr std::string_view kCountDrugs =
    "-- name: CountDrugs :one\n"
    "SELECT COUNT(*) FROM drugs WHERE " NV_DRUG_FILTERS("?1", "?2", "?3", "?4", "?5", "?6", "?7");

// A comparison yields 1 or 0 in SQLite, so SUM counts the rows where it holds and skips a NULL
// such as a missing list. Over no rows SUM and MAX give NULL, which COALESCE turns into 0 or an
// empty string to suit the non-optional members.
inline constexpr std::string_view kGetDrugStats = R"sql(-- name: GetDrugStats :one
SELECT COUNT(*) AS total,
       COALESCE(SUM(status = 'active'), 0) AS active,
       COALESCE(SUM(status = 'not_renewed'), 0) AS not_renewed,
       COALESCE(SUM(status = 'withdrawn'), 0) AS withdrawn,
       COALESCE(SUM(is_manual = 1), 0) AS manual,
       COALESCE(SUM(retail = 1), 0) AS retail,
       COALESCE(SUM(list = 'narcotic'), 0) AS narcotics,
       COALESCE(MAX(catalog_edition), '') AS catalog_edition
FROM drugs WHERE deleted_at IS NULL)sql";

inline constexpr std::string_view kGetDrugByUuid =
    "-- name: GetDrugByUuid :one\n"
    "SELECT " NV_DRUG_COLUMNS " FROM drugs WHERE uuid = ? LIMIT 1";

inline constexpr std::string_view kGetDrugByCatalogID =
    "-- name: GetDrugByCatalogID :one\n"
    "SELECT " NV_DRUG_COLUMNS " FROM drugs WHERE catalog_id = ? LIMIT 1";

// On a known uuid the update leaves catalog_id, catalog_edition, created_at and deleted_at as
// stored, whatever the parameters say. Saving a drug therefore neither moves it to another
// catalogue entry nor revives it once deleted. RETURNING hands back the stored values, kept ones
// included.
inline constexpr std::string_view kUpsertDrug =
    "-- name: UpsertDrug :one\n"
    "INSERT INTO drugs (uuid, catalog_id, registration, code, dci, brand, form, dosage, "
    "packaging, list, hospital, retail, kind, origin, laboratory, country, status, "
    "registered_at, expires_at, withdrawn_at, withdrawal_reason, search, is_manual, "
    "catalog_edition) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?) ON CONFLICT (uuid) DO UPDATE SET registration = excluded.registration, "
    "code = excluded.code, dci = excluded.dci, brand = excluded.brand, form = excluded.form, "
    "dosage = excluded.dosage, packaging = excluded.packaging, list = excluded.list, "
    "hospital = excluded.hospital, retail = excluded.retail, kind = excluded.kind, "
    "origin = excluded.origin, laboratory = excluded.laboratory, country = excluded.country, "
    "status = excluded.status, registered_at = excluded.registered_at, "
    "expires_at = excluded.expires_at, withdrawn_at = excluded.withdrawn_at, "
    "withdrawal_reason = excluded.withdrawal_reason, search = excluded.search, "
    "is_manual = excluded.is_manual, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "RETURNING " NV_DRUG_COLUMNS;

// A hand-kept row with the entry's catalogue identity is left as it is.
inline constexpr std::string_view kImportCatalogDrug =
    "-- name: ImportCatalogDrug :exec\n"
    "INSERT INTO drugs (uuid, catalog_id, registration, code, dci, brand, form, dosage, "
    "packaging, list, hospital, retail, kind, origin, laboratory, country, status, "
    "registered_at, expires_at, withdrawn_at, withdrawal_reason, search, is_manual, "
    "catalog_edition) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "0, ?) ON CONFLICT (catalog_id) DO UPDATE SET registration = excluded.registration, "
    "code = excluded.code, dci = excluded.dci, brand = excluded.brand, form = excluded.form, "
    "dosage = excluded.dosage, packaging = excluded.packaging, list = excluded.list, "
    "hospital = excluded.hospital, retail = excluded.retail, kind = excluded.kind, "
    "origin = excluded.origin, laboratory = excluded.laboratory, country = excluded.country, "
    "status = excluded.status, registered_at = excluded.registered_at, "
    "expires_at = excluded.expires_at, withdrawn_at = excluded.withdrawn_at, "
    "withdrawal_reason = excluded.withdrawal_reason, search = excluded.search, "
    "catalog_edition = excluded.catalog_edition, deleted_at = NULL, "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE drugs.is_manual = 0";

// The deleted_at IS NULL test keeps the first deletion time, since a repeated call changes
// nothing. The row itself stays in the table.
inline constexpr std::string_view kSoftDeleteDrug =
    "-- name: SoftDeleteDrug :one\n"
    "UPDATE drugs SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "WHERE uuid = ? AND deleted_at IS NULL RETURNING " NV_DRUG_COLUMNS;

#undef NV_DRUG_FILTERS
#undef NV_DRUG_COLUMNS

// ---- drug_interaction_classes.sql ----

struct DrugInteractionClass {
  // The four class statements below spell out these six columns by hand, so a new field has to be
  // added to each of them as well as to kColumns and Fields.
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 6> kColumns{"id",         "uuid",       "name",
                                                            "created_at", "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Name, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// Name is the conflict key; Uuid is used only if the name is new.
struct UpsertDrugInteractionClassByNameParams {
  std::string Uuid;
  std::string Name;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Name);
  }
};

inline constexpr std::string_view kListDrugInteractionClasses =
    R"sql(-- name: ListDrugInteractionClasses :many
SELECT id, uuid, name, created_at, updated_at, deleted_at
FROM drug_interaction_classes WHERE deleted_at IS NULL ORDER BY name ASC)sql";

// Sees live classes only, whereas the lookup by uuid after it also returns deleted ones. The
// upsert's conflict on name does not look at deleted_at and does not clear it, so its result may
// carry a DeletedAt.
inline constexpr std::string_view kGetDrugInteractionClassByName =
    R"sql(-- name: GetDrugInteractionClassByName :one
SELECT id, uuid, name, created_at, updated_at, deleted_at
FROM drug_interaction_classes WHERE name = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kGetDrugInteractionClassByUuid =
    R"sql(-- name: GetDrugInteractionClassByUuid :one
SELECT id, uuid, name, created_at, updated_at, deleted_at
FROM drug_interaction_classes WHERE uuid = ? LIMIT 1)sql";

// An existing name keeps its own uuid; only updated_at moves.
inline constexpr std::string_view kUpsertDrugInteractionClassByName =
    R"sql(-- name: UpsertDrugInteractionClassByName :one
INSERT INTO drug_interaction_classes (uuid, name) VALUES (?, ?)
ON CONFLICT (name) DO UPDATE SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, name, created_at, updated_at, deleted_at)sql";

// ---- drug_interaction_class_members.sql ----

struct ListDrugsForInteractionTaggingRow {
  std::string Uuid;
  // Optional like the column, but set and not empty in the rows read here, because the query
  // leaves out NULL and '' values.
  std::optional<std::string> Dci;
  static constexpr std::array<std::string_view, 2> kColumns{"uuid", "dci"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, Dci);
  }
};

struct CreateDrugInteractionClassMemberParams {
  std::string DrugUuid;
  std::string InteractionClassUuid;
  template <class = void>
  auto Fields() const {
    return Tie(DrugUuid, InteractionClassUuid);
  }
};

// Counts memberships, not drugs: a drug in three classes adds 3.
inline constexpr std::string_view kCountDrugInteractionClassMembers =
    R"sql(-- name: CountDrugInteractionClassMembers :one
SELECT COUNT(*) FROM drug_interaction_class_members)sql";

// Only drugs that have no membership yet: a drug tagged once is not matched again here
// (a change of its DCI re-tags it where it is saved).
inline constexpr std::string_view kListDrugsForInteractionTagging =
    R"sql(-- name: ListDrugsForInteractionTagging :many
SELECT d.uuid, d.dci FROM drugs d
WHERE d.deleted_at IS NULL AND d.dci IS NOT NULL AND d.dci <> ''
  AND NOT EXISTS (SELECT 1 FROM drug_interaction_class_members m WHERE m.drug_uuid = d.uuid)
ORDER BY d.id)sql";

// The conflict target is the pair of uuids, so a drug may be in many classes but in each only
// once.
inline constexpr std::string_view kCreateDrugInteractionClassMember =
    R"sql(-- name: CreateDrugInteractionClassMember :exec
INSERT INTO drug_interaction_class_members (drug_uuid, interaction_class_uuid) VALUES (?, ?)
ON CONFLICT (drug_uuid, interaction_class_uuid) DO NOTHING)sql";

// Removes the rows outright, unlike the soft deletion of drugs. A live drug with a DCI then shows
// up in ListDrugsForInteractionTagging again until it gets a new membership.
inline constexpr std::string_view kDeleteDrugInteractionClassMembersForDrug =
    R"sql(-- name: DeleteDrugInteractionClassMembersForDrug :exec
DELETE FROM drug_interaction_class_members WHERE drug_uuid = ?)sql";

// ---- drug_interaction_pairs.sql ----

struct CreateDrugInteractionPairParams {
  std::string Uuid;
  // Decides which of the next two members counts: with "class" the pair is matched by AClassUuid,
  // with any other kind by ASubstance. The B side follows the same rule.
  std::string AKind;
  std::optional<std::string> AClassUuid;
  std::optional<std::string> ASubstance;
  std::string BKind;
  std::optional<std::string> BClassUuid;
  std::optional<std::string> BSubstance;
  std::string Severity;
  std::string Description;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, AKind, AClassUuid, ASubstance, BKind, BClassUuid, BSubstance, Severity,
               Description);
  }
};

// Serves both pair listings, which select the same 13 columns in the same order. A change to one
// SELECT has to be made in the other too.
struct ListAllDrugInteractionPairsRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string AKind;
  std::optional<std::string> AClassUuid;
  std::optional<std::string> ASubstance;
  std::string BKind;
  std::optional<std::string> BClassUuid;
  std::optional<std::string> BSubstance;
  std::string Severity;
  std::string Description;
  std::string CreatedAt;
  // Taken from the class table by LEFT JOIN, so it is empty when the side names no class or its
  // uuid is not in that table. The join does not test deleted_at, so a deleted class still
  // supplies its name.
  std::optional<std::string> AClassName;
  std::optional<std::string> BClassName;
  static constexpr std::array<std::string_view, 13> kColumns{
      "id",          "uuid",        "a_kind",   "a_class_uuid", "a_substance",
      "b_kind",      "b_class_uuid", "b_substance", "severity", "description",
      "created_at",  "a_class_name", "b_class_name"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, AKind, AClassUuid, ASubstance, BKind, BClassUuid, BSubstance, Severity,
               Description, CreatedAt, AClassName, BClassName);
  }
};

inline constexpr std::string_view kCountDrugInteractionPairs =
    R"sql(-- name: CountDrugInteractionPairs :one
SELECT COUNT(*) FROM drug_interaction_pairs)sql";

// There is no ON CONFLICT clause, so a row that breaks a constraint fails instead of being
// skipped, and loading the same pairs under new uuids is not merged here. In "?))sql" the first
// bracket closes VALUES and the second ends the raw string.
inline constexpr std::string_view kCreateDrugInteractionPair =
    R"sql(-- name: CreateDrugInteractionPair :exec
INSERT INTO drug_interaction_pairs (uuid, a_kind, a_class_uuid, a_substance, b_kind,
                                    b_class_uuid, b_substance, severity, description)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))sql";

// In the order the pairs were stored.
inline constexpr std::string_view kListAllDrugInteractionPairs =
    R"sql(-- name: ListAllDrugInteractionPairs :many
SELECT p.id, p.uuid, p.a_kind, p.a_class_uuid, p.a_substance, p.b_kind, p.b_class_uuid,
       p.b_substance, p.severity, p.description, p.created_at,
       ca.name AS a_class_name, cb.name AS b_class_name
FROM drug_interaction_pairs p
LEFT JOIN drug_interaction_classes ca ON ca.uuid = p.a_class_uuid
LEFT JOIN drug_interaction_classes cb ON cb.uuid = p.b_class_uuid
ORDER BY p.id)sql";

struct ListDrugInteractionPairsTouchingParams {
  // Bound once as ?1 but read for both sides of a pair. Write an empty set as [], which json_each
  // expands to no values; a default empty string is not JSON.
  std::string ClassUuids;  // JSON list of texts
  // Compared with the stored substances by plain equality, so the spelling has to match exactly.
  // One listed side is enough: with only "x" given, a pair of "x" and "y" is returned, and the
  // caller still has to check whether "y" is present.
  std::string Substances;  // JSON list of texts
  template <class = void>
  auto Fields() const {
    return Tie(ClassUuids, Substances);
  }
};

// The pairs with a side among the given classes or substances, in stored order: what one
// check needs of the whole table, without reading every description.
inline constexpr std::string_view kListDrugInteractionPairsTouching =
    R"sql(-- name: ListDrugInteractionPairsTouching :many
SELECT p.id, p.uuid, p.a_kind, p.a_class_uuid, p.a_substance, p.b_kind, p.b_class_uuid,
       p.b_substance, p.severity, p.description, p.created_at,
       ca.name AS a_class_name, cb.name AS b_class_name
FROM drug_interaction_pairs p
LEFT JOIN drug_interaction_classes ca ON ca.uuid = p.a_class_uuid
LEFT JOIN drug_interaction_classes cb ON cb.uuid = p.b_class_uuid
WHERE (p.a_kind = 'class' AND p.a_class_uuid IN (SELECT value FROM json_each(?1)))
   OR (p.a_kind <> 'class' AND p.a_substance IN (SELECT value FROM json_each(?2)))
   OR (p.b_kind = 'class' AND p.b_class_uuid IN (SELECT value FROM json_each(?1)))
   OR (p.b_kind <> 'class' AND p.b_substance IN (SELECT value FROM json_each(?2)))
ORDER BY p.id)sql";

// Reads live drugs only, so a deleted drug gives no row, while a live one without a DCI gives a
// row holding NULL.
inline constexpr std::string_view kGetDrugDCIByUUID = R"sql(-- name: GetDrugDCIByUUID :one
SELECT dci FROM drugs WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

// Looks at the membership table alone: it tests neither the drug nor the class for deletion. An
// untagged drug gives an empty list, and ordering by id keeps the result stable between calls.
inline constexpr std::string_view kListInteractionClassUUIDsForDrug =
    R"sql(-- name: ListInteractionClassUUIDsForDrug :many
SELECT interaction_class_uuid FROM drug_interaction_class_members WHERE drug_uuid = ?
ORDER BY id)sql";

}  // namespace norvessa::models

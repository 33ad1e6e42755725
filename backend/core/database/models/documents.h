/*
 * Holds the SQL for document templates and issued documents together with the records that fill
 * its parameters and receive its rows. A template is looked up by type and practitioner, while a
 * document keeps its own copy of title and body, so later template edits leave it alone. Column
 * macros give the select and RETURNING lists one source, and a shared filter macro does the same
 * for the document list and its count. Values are matched by position, so each Fields() has to
 * follow the column order or the parameter numbers of its statements.
 */
#pragma once

// document_templates.sql and documents.sql: the library of free-text templates with their
// bracketed placeholders, and the issued documents (the resolved text, frozen at issue,
// never edited, only voided), their row and parameter records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

// ---- document_templates.sql ----

struct DocumentTemplate {
  std::int64_t ID = 0;
  std::string Uuid;
  // Empty for a shared template, which every practitioner gets; otherwise the uuid of the one it
  // belongs to.
  std::optional<std::string> PractitionerUuid;
  std::string DocType;
  std::string Name;
  std::string Body;
  // Several templates of one type may carry 1 at once, since saving one does not clear the others;
  // kGetDefaultDocumentTemplate picks among them.
  std::int64_t IsDefault = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  // Same ten names and order as NV_DOCUMENT_TEMPLATE_COLUMNS and Fields(); a column added to one
  // has to be added to all three.
  static constexpr std::array<std::string_view, 10> kColumns{
      "id",   "uuid",       "practitioner_uuid", "doc_type",   "name",
      "body", "is_default", "created_at",        "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PractitionerUuid, DocType, Name, Body, IsDefault, CreatedAt, UpdatedAt,
               DeletedAt);
  }
};

// The argument is a string literal put before each name by literal concatenation: "" gives "id,
// uuid, ..." and "d." would give "d.id, d.uuid, ...". A variable would not compile here. There is
// no comma after the last name, so a caller that adds columns supplies its own.
#define NV_DOCUMENT_TEMPLATE_COLUMNS(t)                                              \
  t "id, " t "uuid, " t "practitioner_uuid, " t "doc_type, " t "name, " t "body, " t \
    "is_default, " t "created_at, " t "updated_at, " t "deleted_at"

struct GetDefaultDocumentTemplateParams {
  std::string DocType;
  // Left empty it binds NULL, and a comparison with NULL is never true, so only the shared branch
  // of the query can match. An empty string also finds no practitioner's own templates unless one
  // is stored under that value.
  std::optional<std::string> PractitionerUuid;
  template <class = void>
  auto Fields() const {
    return Tie(DocType, PractitionerUuid);
  }
};

// Here an empty string switches a filter off, unlike the NULL that kGetDefaultDocumentTemplate
// takes.
struct ListDocumentTemplatesParams {
  std::string DocType;
  // With a value, the list holds that practitioner's templates plus the shared ones. Empty, it
  // holds the templates of all practitioners.
  std::string PractitionerUuid;
  template <class = void>
  auto Fields() const {
    return Tie(DocType, PractitionerUuid);
  }
};

// The whole template, since an existing uuid has each of these columns overwritten. Leaving
// PractitionerUuid empty turns a practitioner's own template into a shared one.
struct UpsertDocumentTemplateParams {
  std::string Uuid;
  std::optional<std::string> PractitionerUuid;
  std::string DocType;
  std::string Name;
  std::string Body;
  // The default of 0 also applies to an update: saving without setting it takes the mark off a
  // template that had it.
  std::int64_t IsDefault = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PractitionerUuid, DocType, Name, Body, IsDefault);
  }
};

// Counts only templates without a practitioner, and leaves deleted ones out, so a type whose
// shared templates were all deleted counts 0, as if it never had one.
inline constexpr std::string_view kCountSharedDocumentTemplates =
    "-- name: CountSharedDocumentTemplates :one\n"
    "SELECT COUNT(*) FROM document_templates\n"
    "WHERE doc_type = ? AND practitioner_uuid IS NULL AND deleted_at IS NULL";

// The practitioner's own defaults before the shared ones; among several of one rank the one
// saved last (then the newest row), which is the default a user marked most recently. A NULL
// practitioner matches only the shared templates.
inline constexpr std::string_view kGetDefaultDocumentTemplate =
    "-- name: GetDefaultDocumentTemplate :one\n"
    "SELECT " NV_DOCUMENT_TEMPLATE_COLUMNS("") "\n"
    "FROM document_templates\n"
    "WHERE doc_type = ?1 AND is_default = 1 AND deleted_at IS NULL\n"
    "  AND (practitioner_uuid = ?2 OR practitioner_uuid IS NULL)\n"
    "ORDER BY (practitioner_uuid IS NULL) ASC, updated_at DESC, id DESC\n"
    "LIMIT 1";

// Does not look at the owner: any live template is returned, shared or not.
inline constexpr std::string_view kGetDocumentTemplateByUUID =
    "-- name: GetDocumentTemplateByUUID :one\n"
    "SELECT " NV_DOCUMENT_TEMPLATE_COLUMNS("") "\n"
    "FROM document_templates WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

// Each parameter appears more than once, which is why they are numbered: ?1 is tested for '' and
// then compared, so one bound value serves both. Defaults come first, then names in order; own and
// shared templates are mixed.
inline constexpr std::string_view kListDocumentTemplates =
    "-- name: ListDocumentTemplates :many\n"
    "SELECT " NV_DOCUMENT_TEMPLATE_COLUMNS("") "\n"
    "FROM document_templates\n"
    "WHERE deleted_at IS NULL\n"
    "  AND (?1 = '' OR doc_type = ?1)\n"
    "  AND (?2 = '' OR practitioner_uuid = ?2 OR practitioner_uuid IS NULL)\n"
    "ORDER BY is_default DESC, name ASC";

// The live check keeps a repeated delete from moving deleted_at. Both times come from 'now' within
// one statement step, which SQLite keeps constant, so they are equal.
inline constexpr std::string_view kSoftDeleteDocumentTemplate =
    "-- name: SoftDeleteDocumentTemplate :one\n"
    "UPDATE document_templates\n"
    "SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_DOCUMENT_TEMPLATE_COLUMNS("");

// The conflict branch leaves created_at and deleted_at alone, so saving over a deleted template
// updates its text but does not bring it back; the returned row still has DeletedAt set.
// Refreshing updated_at matters beyond bookkeeping: if A was saved as default on Monday and B on
// Tuesday, saving A again on Wednesday makes A the one kGetDefaultDocumentTemplate returns, given
// the same type and owner.
inline constexpr std::string_view kUpsertDocumentTemplate =
    "-- name: UpsertDocumentTemplate :one\n"
    "INSERT INTO document_templates (uuid, practitioner_uuid, doc_type, name, body, is_default)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
    "ON CONFLICT(uuid) DO UPDATE SET\n"
    "    practitioner_uuid = excluded.practitioner_uuid,\n"
    "    doc_type = excluded.doc_type,\n"
    "    name = excluded.name,\n"
    "    body = excluded.body,\n"
    "    is_default = excluded.is_default,\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_DOCUMENT_TEMPLATE_COLUMNS("");

// ---- documents.sql ----

struct Document {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string DocumentNumber;
  std::string PatientUuid;
  std::string PractitionerUuid;
  // The consultation, appointment and template are optional origins of the document; patient and
  // practitioner are required.
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> TemplateUuid;
  std::string DocType;
  std::string Title;
  std::string Body;
  std::string IssuedAt;
  // Set together with VoidedAt by kVoidDocument, but may be empty on a voided document, because
  // the reason is optional. VoidedAt is what tells whether a document is voided.
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  // Seventeen names in the order of NV_DOCUMENT_COLUMNS and Fields(). GetDocumentByUUIDRow builds
  // its own columns on this array, so a change here carries over to it.
  static constexpr std::array<std::string_view, 17> kColumns{"id",
                                                             "uuid",
                                                             "document_number",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_uuid",
                                                             "appointment_uuid",
                                                             "template_uuid",
                                                             "doc_type",
                                                             "title",
                                                             "body",
                                                             "issued_at",
                                                             "void_reason",
                                                             "voided_at",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, DocumentNumber, PatientUuid, PractitionerUuid, ConsultationUuid,
               AppointmentUuid, TemplateUuid, DocType, Title, Body, IssuedAt, VoidReason, VoidedAt,
               CreatedAt, UpdatedAt, DeletedAt);
  }
};

// Works like NV_DOCUMENT_TEMPLATE_COLUMNS. The prefix is needed in the joined read, where patients
// and practitioners also have a uuid and a bare name would be ambiguous; the RETURNING clauses
// pass "".
#define NV_DOCUMENT_COLUMNS(t)                                                                     \
  t "id, " t "uuid, " t "document_number, " t "patient_uuid, " t "practitioner_uuid, " t           \
    "consultation_uuid, " t "appointment_uuid, " t "template_uuid, " t "doc_type, " t "title, " t  \
    "body, " t "issued_at, " t "void_reason, " t "voided_at, " t "created_at, " t "updated_at, " t \
    "deleted_at"

// The document with its patient's names and, when the practitioner row exists, the
// practitioner's print details.
struct GetDocumentByUUIDRow {
  Document document;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;
  // This and the practitioner members below come from a LEFT JOIN, so they are empty both when
  // there is no practitioner row and when the column itself is NULL.
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::optional<std::string> PractitionerTitle;
  std::optional<std::string> PractitionerOrdreNumber;
  std::optional<std::string> PractitionerSignatureUuid;

  // The 17 document columns followed by the 7 joined ones, 24 in all, in the order of the select
  // list in kGetDocumentByUUID.
  static constexpr auto kColumns = ConcatColumns(
      Document::kColumns,
      std::array<std::string_view, 7>{
          "patient_first_name", "patient_last_name", "practitioner_name", "practitioner_specialty",
          "practitioner_title", "practitioner_ordre_number", "practitioner_signature_uuid"});
  template <class = void>
  auto Fields() {
    // The document's own members come first, as in kColumns; moving a joined member ahead of them
    // would shift each value after it.
    return TieAfter(document.Fields(), PatientFirstName, PatientLastName, PractitionerName,
                    PractitionerSpecialty, PractitionerTitle, PractitionerOrdreNumber,
                    PractitionerSignatureUuid);
  }
};

// A lighter row for the list: it leaves out the body, updated_at and deleted_at and adds the
// patient's names. The full text comes from kGetDocumentByUUID.
struct ListDocumentsRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string DocumentNumber;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> TemplateUuid;
  std::string DocType;
  std::string Title;
  std::string IssuedAt;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string PatientFirstName;
  std::optional<std::string> PatientLastName;

  // Follows the select list written out in kListDocuments, not NV_DOCUMENT_COLUMNS, so a new
  // document column does not appear here by itself.
  static constexpr std::array<std::string_view, 16> kColumns{"id",
                                                             "uuid",
                                                             "document_number",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_uuid",
                                                             "appointment_uuid",
                                                             "template_uuid",
                                                             "doc_type",
                                                             "title",
                                                             "issued_at",
                                                             "void_reason",
                                                             "voided_at",
                                                             "created_at",
                                                             "patient_first_name",
                                                             "patient_last_name"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, DocumentNumber, PatientUuid, PractitionerUuid, ConsultationUuid,
               AppointmentUuid, TemplateUuid, DocType, Title, IssuedAt, VoidReason, VoidedAt,
               CreatedAt, PatientFirstName, PatientLastName);
  }
};

// The creation time is the caller's clock, so that the year a document's number bears and
// the year its creation is counted in come from one clock; `updated_at` starts equal.
struct CreateDocumentParams {
  std::string Uuid;
  std::string DocumentNumber;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> TemplateUuid;
  std::string DocType;
  std::string Title;
  std::string Body;
  std::string IssuedAt;
  // Bound as ?12 and used for both created_at and updated_at. It has to be written in the same
  // text form as the bounds in CountDocumentsInYearParams, because the two are compared as
  // strings.
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, DocumentNumber, PatientUuid, PractitionerUuid, ConsultationUuid,
               AppointmentUuid, TemplateUuid, DocType, Title, Body, IssuedAt, CreatedAt);
  }
};

// The first seven members of ListDocumentsParams in the same order, which is what lets both
// statements share NV_DOCUMENT_FILTERS. An empty string in a text member turns that filter off.
struct CountDocumentsParams {
  std::string PatientUuid;
  std::string ConsultationUuid;
  std::string DocType;
  // Only exactly 1 brings voided documents in; any other value hides them.
  std::int64_t IncludeVoided = 0;
  // From and To both include their own instant and are compared as text, so they need the form in
  // which issued_at is stored. As To, '2024-05-31' sorts before '2024-05-31T08:00:00.000Z' and
  // would leave that document out.
  std::string From;
  std::string To;
  // Matches anywhere in the document number, the patient's full name or the title.
  std::string Search;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, DocType, IncludeVoided, From, To, Search);
  }
};

// The filters come first so that they keep the numbers ?1 to ?7 they have in CountDocumentsParams;
// the paging values follow as ?8 and ?9.
struct ListDocumentsParams {
  std::string PatientUuid;
  std::string ConsultationUuid;
  std::string DocType;
  std::int64_t IncludeVoided = 0;
  std::string From;
  std::string To;
  std::string Search;
  std::int64_t Offset = 0;
  // Has to be set: the default of 0 asks SQLite for no rows at all. With Offset 40 and Limit 20
  // the page holds matches 41 to 60.
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ConsultationUuid, DocType, IncludeVoided, From, To, Search, Offset,
               Limit);
  }
};

// A year as its two instants (start included, end excluded): the local year of the
// caller's clock, the same year the number bears.
struct CountDocumentsInYearParams {
  // For a clock one hour ahead of UTC, 2024 runs from '2023-12-31T23:00:00.000Z' to
  // '2024-12-31T23:00:00.000Z'. A document created exactly at the second instant falls into 2025,
  // so no document is counted in two years.
  std::string Start;
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(Start, End);
  }
};

// The reason comes before the uuid because the statement numbers them ?1 and ?2 in that order;
// swapping the members would look for the reason text as a uuid.
struct VoidDocumentParams {
  std::optional<std::string> VoidReason;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(VoidReason, Uuid);
  }
};

// Twelve parameters fill thirteen columns, with ?12 used twice. There is no conflict clause,
// unlike the template upsert, so a clash with a unique key is an error and cannot overwrite an
// issued document.
inline constexpr std::string_view kCreateDocument =
    "-- name: CreateDocument :one\n"
    "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid,\n"
    "    consultation_uuid, appointment_uuid, template_uuid, doc_type, title, body, issued_at,\n"
    "    created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)\n"
    "RETURNING " NV_DOCUMENT_COLUMNS("");

// Voided documents are returned too, with their reason and time. The patient join is an inner one,
// so a document without a patient row is not found, whereas a missing practitioner only leaves its
// members empty.
inline constexpr std::string_view kGetDocumentByUUID =
    "-- name: GetDocumentByUUID :one\n"
    "SELECT " NV_DOCUMENT_COLUMNS("d.") ",\n"
    "    pt.first_name AS patient_first_name, pt.last_name AS patient_last_name,\n"
    "    pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "    pr.title AS practitioner_title, pr.ordre_number AS practitioner_ordre_number,\n"
    "    pr.signature_uuid AS practitioner_signature_uuid\n"
    "FROM documents d\n"
    "JOIN patients pt ON pt.uuid = d.patient_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = d.practitioner_uuid\n"
    "WHERE d.uuid = ? AND d.deleted_at IS NULL\n"
    "LIMIT 1";

// The list's filters over `d` (the document) and `pt` (its patient), so that a page and its
// total agree.
#define NV_DOCUMENT_FILTERS                                     \
  "d.deleted_at IS NULL\n"                                      \
  "  AND (?1 = '' OR d.patient_uuid = ?1)\n"                    \
  "  AND (?2 = '' OR d.consultation_uuid = ?2)\n"               \
  "  AND (?3 = '' OR d.doc_type = ?3)\n"                        \
  "  AND (?4 = 1 OR d.voided_at IS NULL)\n"                     \
  "  AND (?5 = '' OR d.issued_at >= ?5)\n"                      \
  "  AND (?6 = '' OR d.issued_at <= ?6)\n"                      \
  "  AND (?7 = '' OR d.document_number LIKE '%' || ?7 || '%'\n" \
  "       OR pt.full_name LIKE '%' || ?7 || '%' OR d.title LIKE '%' || ?7 || '%')\n"

// Newest issue first, with creation time deciding between equal issue times. The limit is ?9 and
// the offset ?8, the reverse of the order in which the clause names them.
inline constexpr std::string_view kListDocuments =
    "-- name: ListDocuments :many\n"
    "SELECT d.id, d.uuid, d.document_number, d.patient_uuid, d.practitioner_uuid,\n"
    "    d.consultation_uuid, d.appointment_uuid, d.template_uuid, d.doc_type, d.title,\n"
    "    d.issued_at, d.void_reason, d.voided_at, d.created_at,\n"
    "    pt.first_name AS patient_first_name, pt.last_name AS patient_last_name\n"
    "FROM documents d\n"
    "JOIN patients pt ON pt.uuid = d.patient_uuid\n"
    "WHERE " NV_DOCUMENT_FILTERS
    "ORDER BY d.issued_at DESC, d.created_at DESC\n"
    "LIMIT ?9 OFFSET ?8";

// Joins patients although it selects nothing from them: the search reads pt.full_name, and the
// inner join drops the same documents as in kListDocuments. Without it the total could exceed what
// the pages show.
inline constexpr std::string_view kCountDocuments =
    "-- name: CountDocuments :one\n"
    "SELECT COUNT(*)\n"
    "FROM documents d\n"
    "JOIN patients pt ON pt.uuid = d.patient_uuid\n"
    "WHERE " NV_DOCUMENT_FILTERS;

// Voided and soft-deleted documents count: their numbers stay taken.
inline constexpr std::string_view kCountDocumentsInYear =
    "-- name: CountDocumentsInYear :one\n"
    "SELECT COUNT(*) FROM documents WHERE created_at >= ?1 AND created_at < ?2";

// Title, body and number are left as issued; only the void columns and updated_at change. The
// times come from the database clock, not from the caller as in kCreateDocument.
inline constexpr std::string_view kVoidDocument =
    "-- name: VoidDocument :one\n"
    "UPDATE documents SET void_reason = ?1,\n"
    "    voided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ?2 AND voided_at IS NULL AND deleted_at IS NULL\n"
    "RETURNING " NV_DOCUMENT_COLUMNS("");

}  // namespace norvessa::models

/*
 * Keeps the template library in the database and supplies its built-in starters. Start-up seeding
 * and the import both walk starterTemplates() and insert through InsertStarter, but they decide
 * differently what is missing: seeding looks for a shared template of the type, the import for the
 * starter's exact name. Saves read the old row, write the new one in the same transaction and
 * audit the difference after the commit. Rows leave through toTemplate, and print settings are
 * handed on to their own store.
 */
#include "routes/document_templates/services.h"

#include <utility>
#include <vector>

#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"

namespace norvessa::routes::document_templates {

namespace {

// Names in square brackets are placeholders. InsertStarter writes the text as it stands, without
// the placeholder check a request's save goes through, so a name must be spelled correctly here.
// The pieces are joined by the compiler with nothing between them: each needs its own trailing
// space or "\n", or words run together. Changing a body does not alter rows already stored, as
// seeding and import never rewrite one.
constexpr std::string_view kCertificateGeneralBody =
    "Je soussigné(e), [DOCTOR_NAME], docteur en médecine, inscrit(e) à l'Ordre sous le numéro "
    "[DOCTOR_ORDRE_NUMBER], certifie avoir examiné ce jour [PATIENT_FIRST_NAME] "
    "[PATIENT_LAST_NAME], né(e) le [PATIENT_DOB].\n\n"
    "L'examen clinique n'a révélé aucune contre-indication apparente.\n\n"
    "Certificat établi à la demande de l'intéressé(e) et remis en main propre pour servir et "
    "valoir ce que de droit.\n\n"
    "Fait à [CABINET_ADDRESS], le [DATE].\n\n"
    "[DOCTOR_NAME]\n"
    "Signature et cachet : ____________________";

constexpr std::string_view kCertificateSportBody =
    "Je soussigné(e), [DOCTOR_NAME], docteur en médecine, inscrit(e) à l'Ordre sous le numéro "
    "[DOCTOR_ORDRE_NUMBER], certifie avoir examiné ce jour [PATIENT_FIRST_NAME] "
    "[PATIENT_LAST_NAME], né(e) le [PATIENT_DOB].\n\n"
    "Je n'ai constaté à l'examen aucune déficience physique, clinique ou biologique susceptible "
    "de mettre en danger sa santé lors de la pratique sportive. L'intéressé(e) est déclaré(e) "
    "apte à la pratique du sport en compétition.\n\n"
    "Certificat établi à la demande de l'intéressé(e) et remis en main propre pour servir et "
    "valoir ce que de droit.\n\n"
    "Fait à [CABINET_ADDRESS], le [DATE].\n\n"
    "[DOCTOR_NAME]\n"
    "Signature et cachet : ____________________";

// The one starter with the REST_ placeholders: first day, last day (inclusive) and number of days
// must agree once filled in.
constexpr std::string_view kCertificateRestBody =
    "Je soussigné(e), [DOCTOR_NAME], docteur en médecine, inscrit(e) à l'Ordre sous le numéro "
    "[DOCTOR_ORDRE_NUMBER], certifie avoir examiné ce jour [PATIENT_FIRST_NAME] "
    "[PATIENT_LAST_NAME], né(e) le [PATIENT_DOB].\n\n"
    "Pour raison médicale, son état de santé nécessite un arrêt de travail du "
    "[REST_START_DATE] au [REST_END_DATE] inclus, soit [REST_DAYS] jour(s).\n\n"
    "Ce certificat est à remettre à l'employeur et à la caisse nationale des assurances "
    "sociales (CNAS) dans un délai de 48 heures.\n\n"
    "Certificat établi à la demande de l'intéressé(e) et remis en main propre pour servir et "
    "valoir ce que de droit.\n\n"
    "Fait à [CABINET_ADDRESS], le [DATE].\n\n"
    "[DOCTOR_NAME]\n"
    "Signature et cachet : ____________________";

// Uses placeholders that no other starter has, REFERRAL_TO and REFERRAL_REASON, and ends with the
// practice name and the date instead of a line for signature and stamp.
constexpr std::string_view kReferralBody =
    "Cher(e) confrère, [REFERRAL_TO],\n\n"
    "Je vous adresse [PATIENT_FIRST_NAME] [PATIENT_LAST_NAME], né(e) le [PATIENT_DOB], que "
    "j'ai examiné(e) ce jour pour [REFERRAL_REASON].\n\n"
    "Le diagnostic suspecté est le suivant : [DIAGNOSIS].\n\n"
    "Je vous remercie de bien vouloir lui donner votre avis et assurer la suite de sa prise en "
    "charge.\n\n"
    "Avec mes remerciements et mes salutations confraternelles.\n\n"
    "[DOCTOR_NAME]\n"
    "[CABINET_NAME], le [DATE]";

constexpr std::string_view kConsultationReportBody =
    "COMPTE RENDU DE CONSULTATION\n\n"
    "Patient : [PATIENT_FIRST_NAME] [PATIENT_LAST_NAME]\n"
    "Date de naissance : [PATIENT_DOB]\n"
    "Date de la consultation : [DATE]\n"
    "Motif de consultation : [MOTIF]\n"
    "Diagnostic : [DIAGNOSIS]\n"
    "Conduite à tenir : [PLAN]\n\n"
    "[DOCTOR_NAME]\n"
    "[CABINET_NAME]";

constexpr std::string_view kFitnessCertificateBody =
    "Je soussigné(e), [DOCTOR_NAME], docteur en médecine, inscrit(e) à l'Ordre sous le numéro "
    "[DOCTOR_ORDRE_NUMBER], certifie avoir examiné ce jour, dans le cadre d'une visite "
    "médicale d'aptitude, [PATIENT_FIRST_NAME] [PATIENT_LAST_NAME], né(e) le [PATIENT_DOB].\n\n"
    "Je n'ai constaté ce jour aucune inaptitude apparente à l'exercice de ses fonctions.\n\n"
    "Certificat établi à la demande de l'intéressé(e) et remis en main propre pour servir et "
    "valoir ce que de droit.\n\n"
    "Fait à [CABINET_ADDRESS], le [DATE].\n\n"
    "[DOCTOR_NAME]\n"
    "Signature et cachet : ____________________";

// A starter as a new shared template; `is_default` as the caller decides.
Result<models::DocumentTemplate> InsertStarter(models::Queries& q, const StarterTemplate& s,
                                               bool is_default) {
  // `PractitionerUuid` is left unset, and that is what makes the row shared.
  models::UpsertDocumentTemplateParams p;
  // A fresh UUID matches no stored row, so the upsert below inserts and never rewrites.
  p.Uuid = helpers::GenerateUUID();
  p.DocType = std::string(s.doc_type);
  p.Name = std::string(s.name);
  p.Body = std::string(s.body);
  p.IsDefault = is_default ? 1 : 0;
  return q.UpsertDocumentTemplate(p);
}

}  // namespace

// The name is more than a label: the import compares it exactly with stored names. After a rename
// here, databases that hold the old name get the starter a second time on the next import. The
// array size is part of the return type, so a new starter means changing it here and in the
// header.
const std::array<StarterTemplate, 6>& starterTemplates() {
  static const std::array<StarterTemplate, 6> kStarters{{
      {"certificate_general", "Certificat médical général", kCertificateGeneralBody},
      {"certificate_sport", "Certificat d'aptitude à la pratique sportive", kCertificateSportBody},
      {"certificate_rest", "Certificat de repos (arrêt de travail)", kCertificateRestBody},
      {"referral", "Lettre d'orientation", kReferralBody},
      {"consultation_report", "Compte rendu de consultation", kConsultationReportBody},
      {"fitness_certificate", "Certificat d'aptitude (visite médicale)", kFitnessCertificateBody},
  }};
  return kStarters;
}

DocumentTemplate toTemplate(const models::DocumentTemplate& row) {
  DocumentTemplate out;
  out.id = row.ID;
  out.uuid = row.Uuid;
  out.practitioner_uuid = row.PractitionerUuid;
  out.doc_type = row.DocType;
  out.name = row.Name;
  out.body = row.Body;
  // The column is an integer; a value other than 1 reads as not default.
  out.is_default = row.IsDefault == 1;
  out.created_at = row.CreatedAt;
  out.updated_at = row.UpdatedAt;
  return out;
}

Status EnsureDefaultTemplates(database::Pool& pool) {
  models::Queries q(pool);
  for (const auto& starter : starterTemplates()) {
    // Counts live shared templates of the type, whatever their names. A clinic that renamed its
    // only shared referral keeps it and gets no second one, while a practitioner's own referral
    // does not count and the starter is added beside it.
    NV_ASSIGN_OR_RETURN(std::int64_t shared, q.CountSharedDocumentTemplates(starter.doc_type));
    if (shared != 0) continue;
    if (auto inserted = InsertStarter(q, starter, /*is_default=*/true); !inserted) {
      return Fail(inserted.error());
    }
  }
  return Ok();
}

Result<DocumentTemplate> ResolveDefaultTemplate(models::Queries& q, std::string_view doc_type,
                                                std::string_view practitioner_uuid) {
  models::GetDefaultDocumentTemplateParams p;
  p.DocType = std::string(doc_type);
  // Left unset when no practitioner is given, so that the query considers shared defaults alone.
  if (!practitioner_uuid.empty()) p.PractitionerUuid = std::string(practitioner_uuid);
  auto found = q.GetDefaultDocumentTemplate(p);
  if (!found) {
    // A failed read is not "no template": a document issued from it would be numbered and
    // frozen with an empty body.
    if (!IsNoRows(found.error())) return norvessa::Fail(found.error());
    // Success with an empty `uuid` is how a caller recognises that the type has no default.
    DocumentTemplate none;
    none.doc_type = std::string(doc_type);
    return none;
  }
  return toTemplate(*found);
}

Result<DocumentTemplate> GetTemplateByUUID(models::Queries& q, std::string_view uuid) {
  NV_ASSIGN_OR_RETURN(models::DocumentTemplate row, q.GetDocumentTemplateByUUID(uuid));
  return toTemplate(row);
}

Envelope<DocumentTemplate> TemplateService::UpsertTemplate(
    const UpsertDocumentTemplateRequest& request, std::string_view actor_uuid) {
  using R = DocumentTemplate;
  // An absent and an empty `uuid` both mean a new template.
  const bool is_new = !request.uuid || request.uuid->empty();
  const std::string uuid = is_new ? helpers::GenerateUUID() : *request.uuid;

  // Taking SQLite's write lock before the read keeps other writers out until the commit. The row
  // loaded below is thus the one being replaced, and the old values in the audit entry are right.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>("Failed to start saving the template", tx.error());
  models::Queries q(*tx);

  std::optional<models::DocumentTemplate> stored;
  if (!is_new) {
    auto loaded = q.GetDocumentTemplateByUUID(uuid);
    // Needed because the upsert inserts when it does not know the UUID: without this stop, saving
    // a deleted or unknown template would not be refused here.
    if (!loaded) return helpers::NotFoundOrError<R>(loaded.error(), "Failed to load the template");
    stored = std::move(*loaded);
  }

  models::UpsertDocumentTemplateParams p;
  p.Uuid = uuid;
  // An empty owner names no practitioner, as the rule table reads it.
  if (request.practitioner_uuid && !request.practitioner_uuid->empty()) {
    p.PractitionerUuid = request.practitioner_uuid;
  } else if (stored) {
    // A request without an owner keeps the stored one. A save can therefore give a template to
    // another practitioner, or a shared one to a practitioner, but cannot turn an owned template
    // into a shared one.
    p.PractitionerUuid = stored->PractitionerUuid;
  }
  p.DocType = request.doc_type;
  p.Name = request.name;
  p.Body = request.body;
  p.IsDefault = request.is_default ? 1 : 0;
  auto saved = q.UpsertDocumentTemplate(p);
  if (!saved) return helpers::Fail<R>("Failed to save the template", saved.error());
  if (auto st = tx->Commit(); !st)
    return helpers::Fail<R>("Failed to save the template", st.error());

  // The audit helpers write through the pool, not through `tx`, so they run once the commit has
  // released the write lock. Failed saves have returned by now and leave no entry.
  if (is_new) {
    helpers::LogAudit(db_, actor_uuid, "create", kEntity, saved->Uuid, std::nullopt);
  } else {
    // Compares the row read before the save with the one the save returned. Fields that are equal
    // drop out: a new name alone gives "name: Repos → Repos long", and a save that changes nothing
    // is still logged, without details.
    helpers::LogAuditWithChanges(
        db_, actor_uuid, "update", kEntity, saved->Uuid,
        {helpers::Changed("docType", stored->DocType, saved->DocType),
         helpers::Changed("name", stored->Name, saved->Name),
         helpers::Changed("body", stored->Body, saved->Body),
         helpers::ChangedBool("isDefault", stored->IsDefault == 1, saved->IsDefault == 1),
         helpers::ChangedPtr("practitionerUuid", stored->PractitionerUuid,
                             saved->PractitionerUuid)});
  }
  return helpers::Success(toTemplate(*saved), "Template saved successfully");
}

Envelope<std::vector<DocumentTemplate>> TemplateService::ListTemplates(
    std::string_view doc_type, std::string_view practitioner_uuid) {
  using R = std::vector<DocumentTemplate>;
  models::Queries q(db_);
  // An empty string switches its filter off. With a practitioner given, the result holds that
  // practitioner's templates and the shared ones.
  auto rows = q.ListDocumentTemplates({std::string(doc_type), std::string(practitioner_uuid)});
  if (!rows) return helpers::Fail<R>("Failed to list templates", rows.error());
  R out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(toTemplate(row));
  return helpers::Success(std::move(out), "Templates retrieved successfully");
}

Envelope<ImportDocumentTemplatesResponse> TemplateService::ImportTemplates() {
  using R = ImportDocumentTemplatesResponse;
  models::Queries q(db_);
  R out;
  for (const auto& starter : starterTemplates()) {
    // The empty owner returns templates of all owners, which is why owned rows are skipped below.
    auto rows = q.ListDocumentTemplates({std::string(starter.doc_type), ""});
    if (!rows) return helpers::Fail<R>("Failed to check existing templates", rows.error());
    // Two separate questions: `present` asks for this starter by its exact name, `any_shared` for
    // a shared template of the type under any name.
    bool present = false;
    bool any_shared = false;
    for (const auto& row : *rows) {
      if (row.PractitionerUuid) continue;
      any_shared = true;
      present = present || row.Name == starter.name;
    }
    if (present) continue;
    // The starter becomes the default only if the type had no shared template, so it does not
    // compete with one the clinic kept. With "Arrêt court" still shared, for example, the rest
    // certificate returns as not default. There is no transaction around the loop: after an error
    // the starters already inserted stay, and a repeated import finds them present and goes on
    // with the rest.
    if (auto inserted = InsertStarter(q, starter, /*is_default=*/!any_shared); !inserted) {
      return helpers::Fail<R>("Failed to import templates", inserted.error());
    }
    ++out.imported;
  }
  const char* message =
      out.imported > 0 ? "Starter templates imported" : "All starter templates are already present";
  return helpers::Success(out, message);
}

Envelope<DocumentTemplate> TemplateService::DeleteTemplate(std::string_view uuid) {
  models::Queries q(db_);
  // Marks the live row as deleted and returns it, which gives the route the UUID to audit and
  // announce. A second deletion finds no live row and ends as "not found".
  auto deleted = q.SoftDeleteDocumentTemplate(uuid);
  if (!deleted) {
    return helpers::NotFoundOrError<DocumentTemplate>(deleted.error(),
                                                      "Failed to delete the template");
  }
  return helpers::Success(toTemplate(*deleted), "Template deleted successfully");
}

Envelope<DocumentPrintSettings> TemplateService::GetPrintSettings(
    std::string_view practitioner_uuid) {
  // Without saved settings the store answers with success and defaults, not with an error.
  return print_settings_.Get(practitioner_uuid);
}

Envelope<DocumentPrintSettings> TemplateService::UpsertPrintSettings(
    const UpsertDocumentPrintSettingsRequest& request) {
  return print_settings_.Upsert(request);
}

}  // namespace norvessa::routes::document_templates

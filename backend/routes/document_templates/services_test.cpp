// TemplateService over a real schema: the start-up seeding and the import of the starters,
// saves with their audit entries, the listing, the default of a type, deletion and the
// document print settings.

#include "routes/document_templates/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::routes::document_templates {
namespace {

// Each test works on a new database with the real schema, one employee as the actor of audit
// entries and two practitioners, so that own, shared and foreign templates can be told apart.
class TemplateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    service_ = std::make_unique<TemplateService>(db_->pool());
    actor_ = Must(db_->InsertEmployee("amina", "doctor"));
    dr_a_ = Must(db_->InsertPractitioner("Dr Haddad"));
    dr_b_ = Must(db_->InsertPractitioner("Dr Ziani"));
  }
  void TearDown() override {
    // The service refers to the pool inside `db_`, so it is destroyed first. The log sink comes
    // back last, after anything the two might still log.
    service_.reset();
    db_.reset();
    log::SetSink(prev_);
  }
  // Unwraps a result or records a failure and returns an empty value. It uses EXPECT because
  // gtest's ASSERT macros work only in functions that return void; the test therefore runs on
  // after a failure here.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  // Shared live templates as "type|name|default".
  std::vector<std::string> Shared() {
    // Ordered by id, that is by insertion, so newly added rows stand at the end of the list.
    return Must(models::QueryMany<std::string>(
        db_->pool(),
        "SELECT doc_type || '|' || name || '|' || is_default FROM document_templates "
        "WHERE practitioner_uuid IS NULL AND deleted_at IS NULL ORDER BY id"));
  }
  // Saves through the service, so each call also writes an audit entry for `actor_`. Without
  // `uuid` it creates a template; without `owner` the new template is shared.
  DocumentTemplate Save(std::optional<std::string> owner, const std::string& type,
                        const std::string& name, bool is_default,
                        std::optional<std::string> uuid = std::nullopt) {
    UpsertDocumentTemplateRequest r;
    r.uuid = std::move(uuid);
    r.practitioner_uuid = std::move(owner);
    r.doc_type = type;
    r.name = name;
    r.body = "Texte de " + name;
    r.is_default = is_default;
    auto e = service_->UpsertTemplate(r, actor_);
    EXPECT_TRUE(e.success) << e.message << ": " << e.error;
    return e.data;
  }
  // Marks rows directly in the table, past the service, so nothing is audited. `where` is pasted
  // in as SQL, and text values in it need their own quotes.
  void SoftDelete(const std::string& where) {
    ASSERT_TRUE(
        db_->Exec("UPDATE document_templates SET deleted_at = '2026-01-01T00:00:00.000Z' "
                  "WHERE " +
                  where));
  }
  // Details that are NULL show as "-", which tells a logged save without changes apart from one
  // with changes.
  std::vector<std::string> Audit() {
    return Must(models::QueryMany<std::string>(
        db_->pool(),
        "SELECT operation_type || ' ' || entity_type || ' ' || COALESCE(details, '-') "
        "FROM audit_logs ORDER BY id"));
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::unique_ptr<TemplateService> service_;
  std::string actor_, dr_a_, dr_b_;
};

// Three starts in a row: an empty table gets six starters, the second start finds one of each type
// and adds nothing, and the third replaces only the shared referral that was deleted in between.
TEST_F(TemplateServiceTest, SeedingAddsEachMissingStarterOnceAsASharedDefault) {
  ASSERT_TRUE(EnsureDefaultTemplates(db_->pool()));
  const std::vector<std::string> seeded = {
      "certificate_general|Certificat médical général|1",
      "certificate_sport|Certificat d'aptitude à la pratique sportive|1",
      "certificate_rest|Certificat de repos (arrêt de travail)|1",
      "referral|Lettre d'orientation|1",
      "consultation_report|Compte rendu de consultation|1",
      "fitness_certificate|Certificat d'aptitude (visite médicale)|1",
  };
  EXPECT_EQ(Shared(), seeded);
  ASSERT_TRUE(EnsureDefaultTemplates(db_->pool()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM document_templates"), 6) << "a second start adds none";

  // Every shared referral deleted: a practitioner's own referral does not stand in for it.
  Save(dr_a_, "referral", "Ma lettre", true);
  SoftDelete("doc_type = 'referral' AND practitioner_uuid IS NULL");
  ASSERT_TRUE(EnsureDefaultTemplates(db_->pool()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM document_templates WHERE practitioner_uuid IS NULL "
                  "AND deleted_at IS NULL AND doc_type = 'referral' AND is_default = 1 "
                  "AND name = 'Lettre d''orientation'"),
            1);
  // Deleted rows still count here: six seeded, one of the practitioner's own and one referral
  // seeded again make 8.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM document_templates"), 8);
}

// Damages three of the six starters in different ways, then imports once. The three untouched ones
// must not be added again, which the count of 3 shows.
TEST_F(TemplateServiceTest, ImportAddsBackWhatIsMissingByItsExactName) {
  ASSERT_TRUE(EnsureDefaultTemplates(db_->pool()));
  auto none = service_->ImportTemplates();
  ASSERT_TRUE(none.success) << none.error;
  EXPECT_EQ(none.message, "All starter templates are already present");
  EXPECT_EQ(none.data.imported, 0);

  // The only shared template of its type gone: back as the default.
  SoftDelete("doc_type = 'certificate_sport'");
  // Another shared template of the type remains: back, not as a default.
  Save(std::nullopt, "certificate_rest", "Arrêt court", false);
  SoftDelete("name = 'Certificat de repos (arrêt de travail)'");
  // A name that differs in the case of its first letter is not the starter.
  ASSERT_TRUE(
      db_->Exec("UPDATE document_templates SET name = 'lettre d''orientation' "
                "WHERE doc_type = 'referral'"));
  // Taken after the setup, because the Save above has written an entry of its own.
  const std::size_t audited = Audit().size();
  auto added = service_->ImportTemplates();
  ASSERT_TRUE(added.success) << added.error;
  EXPECT_EQ(added.message, "Starter templates imported");
  EXPECT_EQ(added.data.imported, 3);
  const std::vector<std::string> shared = Shared();
  // The import inserts in the order of the starters, so the last three rows by id are the new
  // ones: sport, rest, referral. Before it five shared rows were live, the four starters left and
  // "Arrêt court".
  const std::vector<std::string> tail(shared.end() - 3, shared.end());
  // The sport certificate had no shared template left and returns as default. The other two types
  // still had one, "Arrêt court" and the renamed letter, so their starters return with 0.
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "certificate_sport|Certificat d'aptitude à la pratique sportive|1",
                      "certificate_rest|Certificat de repos (arrêt de travail)|0",
                      "referral|Lettre d'orientation|0",
                  }));
  EXPECT_EQ(Audit().size(), audited) << "the import is not audited";
}

// One template is created and then saved four times. The owner must survive a request that leaves
// it out or empty, and the audit must name just the fields that differ.
TEST_F(TemplateServiceTest, SavesKeepTheOwnerAndAuditOnlyWhatChanged) {
  const DocumentTemplate created = Save(dr_a_, "certificate_rest", "Repos", false);
  EXPECT_EQ(created.practitioner_uuid, dr_a_);
  EXPECT_FALSE(created.is_default);

  UpsertDocumentTemplateRequest update;
  update.uuid = created.uuid;
  update.doc_type = "certificate_rest";
  update.name = "Repos long";
  update.body = created.body;
  update.is_default = true;
  auto saved = service_->UpsertTemplate(update, actor_);
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.message, "Template saved successfully");
  EXPECT_EQ(saved.data.uuid, created.uuid);
  EXPECT_EQ(saved.data.practitioner_uuid, dr_a_) << "no practitionerUuid keeps the owner";
  update.practitioner_uuid = "";
  EXPECT_EQ(service_->UpsertTemplate(update, actor_).data.practitioner_uuid, dr_a_)
      << "an empty one too";
  update.practitioner_uuid.reset();
  EXPECT_TRUE(saved.data.is_default);
  // The creation time is unchanged, so the save rewrote the row and did not replace it with a new
  // one.
  EXPECT_EQ(saved.data.created_at, created.created_at);

  // Another owner: the change shows the UUIDs; a save without an actor writes no entry.
  update.practitioner_uuid = dr_b_;
  ASSERT_TRUE(service_->UpsertTemplate(update, actor_).success);
  ASSERT_TRUE(service_->UpsertTemplate(update, "").success);
  // Five saves, four entries. The third line, "-", is the save with the empty owner: it changed
  // nothing but is logged all the same. The last save had no actor and is missing.
  EXPECT_EQ(Audit(), (std::vector<std::string>{
                         "create document_template -",
                         "update document_template name: Repos → Repos long; isDefault: no → yes",
                         "update document_template -",
                         "update document_template practitionerUuid: " + dr_a_ + " → " + dr_b_,
                     }));
}

// Two kinds of refusal: a template that cannot be loaded is turned away before the write, while an
// owner that does not exist is noticed only by the database's foreign key, during the write.
TEST_F(TemplateServiceTest, ASaveRefusesAnUnknownOrDeletedTemplateAndAMissingOwner) {
  const DocumentTemplate t = Save(std::nullopt, "custom", "Libre", false);
  SoftDelete("uuid = '" + t.uuid + "'");
  // A deleted template and one that never existed must give the same answer, so a caller cannot
  // save over a deleted row.
  for (const std::string& uuid : {t.uuid, std::string("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")}) {
    UpsertDocumentTemplateRequest r;
    r.uuid = uuid;
    r.doc_type = "custom";
    r.name = "Libre";
    r.body = "x";
    auto e = service_->UpsertTemplate(r, actor_);
    EXPECT_EQ(e.message, "Not found") << uuid;
    EXPECT_EQ(e.error, "not found") << uuid;
  }
  UpsertDocumentTemplateRequest orphan;
  orphan.practitioner_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  orphan.doc_type = "custom";
  orphan.name = "Orphelin";
  orphan.body = "x";
  auto refused = service_->UpsertTemplate(orphan, actor_);
  EXPECT_EQ(refused.message, "Failed to save the template");
  EXPECT_NE(refused.error.find("FOREIGN KEY"), std::string::npos) << refused.error;
  // The one row is the deleted "Libre"; none of the refused saves has added another.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM document_templates"), 1);
}

// The templates are saved out of alphabetical order, so the expected lists can come only from the
// sorting: defaults first, then by name.
TEST_F(TemplateServiceTest, ListingShowsDefaultsFirstThenNamesAndTheOwnersView) {
  Save(dr_a_, "referral", "B lettre", true);
  Save(dr_a_, "referral", "A lettre", true);
  Save(std::nullopt, "referral", "C partagée", false);
  Save(dr_b_, "referral", "D autre", false);
  Save(dr_a_, "custom", "E libre", false);
  auto names = [&](std::string_view type, std::string_view owner) {
    auto e = service_->ListTemplates(type, owner);
    EXPECT_TRUE(e.success) << e.error;
    std::vector<std::string> out;
    for (const auto& t : e.data) out.push_back(t.name);
    return out;
  };
  // No owner given: templates of both practitioners and the shared one appear. "A" and "B" lead as
  // defaults, "C" and "D" follow.
  EXPECT_EQ(names("referral", ""),
            (std::vector<std::string>{"A lettre", "B lettre", "C partagée", "D autre"}));
  // "D autre" belongs to the other practitioner and drops out, while the shared "C partagée"
  // stays.
  EXPECT_EQ(names("referral", dr_a_),
            (std::vector<std::string>{"A lettre", "B lettre", "C partagée"}));
  // With no type the owner filter works alone. "E libre" is missing because it belongs to the
  // first practitioner, not because of its type.
  EXPECT_EQ(names("", dr_b_), (std::vector<std::string>{"C partagée", "D autre"}));
  auto empty = service_->ListTemplates("certificate_sport", "");
  ASSERT_TRUE(empty.success);
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.message, "Templates retrieved successfully");
}

// Sets up a ranking with one candidate for each rule: own before shared, then the latest save,
// then the highest id. A row of the right owner and type that is not marked as default must lose
// to them all.
TEST_F(TemplateServiceTest, TheDefaultOfATypeOwnBeforeSharedThenTheLastMarked) {
  const std::string shared = Save(std::nullopt, "certificate_rest", "Partagé", true).uuid;
  const std::string own_old = Save(dr_a_, "certificate_rest", "Ancien", true).uuid;
  const std::string own_new = Save(dr_a_, "certificate_rest", "Récent", true).uuid;
  const std::string own_tie = Save(dr_a_, "certificate_rest", "Égal", true).uuid;
  Save(dr_a_, "certificate_rest", "Pas défaut", false);
  Save(dr_b_, "referral", "Lettre de B", true);
  // Update times are set by hand so that the result does not hang on how fast the saves ran.
  // "Ancien" becomes the older one; "Récent" and "Égal" get the same time, and "Égal" wins as the
  // row inserted later.
  ASSERT_TRUE(
      db_->Exec("UPDATE document_templates SET updated_at = '2026-01-01T00:00:00.000Z' "
                "WHERE uuid = '" +
                own_old + "'"));
  ASSERT_TRUE(
      db_->Exec("UPDATE document_templates SET updated_at = '2026-02-01T00:00:00.000Z' "
                "WHERE uuid IN ('" +
                own_new + "', '" + own_tie + "')"));
  struct Case {
    const char* name;
    std::string type;
    std::string practitioner;
    std::string want_uuid;  // empty: the empty template
  };
  const std::vector<Case> cases = {
      {"own, the latest save, then the newest row", "certificate_rest", dr_a_, own_tie},
      {"another practitioner gets the shared one", "certificate_rest", dr_b_, shared},
      {"no practitioner: shared only", "certificate_rest", "", shared},
      {"another's default does not count", "referral", dr_a_, ""},
      {"no default at all", "fitness_certificate", dr_a_, ""},
  };
  models::Queries q(db_->pool());
  for (const auto& c : cases) {
    auto resolved = ResolveDefaultTemplate(q, c.type, c.practitioner);
    // The cases without a default must succeed too: they return an empty template, not an error.
    ASSERT_TRUE(resolved) << c.name << ": " << resolved.error().message;
    const DocumentTemplate& got = *resolved;
    EXPECT_EQ(got.uuid, c.want_uuid) << c.name;
    // Holds for the empty template as well, which still carries the type that was asked for.
    EXPECT_EQ(got.doc_type, c.type) << c.name;
    if (c.want_uuid.empty()) {
      EXPECT_TRUE(got.name.empty() && got.body.empty()) << c.name;
    }
  }
}

// The row stays in the table with its deletion time set, yet a second deletion and a read by UUID
// both treat it as absent.
TEST_F(TemplateServiceTest, DeletionIsSoftAndHappensOnce) {
  const DocumentTemplate t = Save(std::nullopt, "custom", "Libre", false);
  auto deleted = service_->DeleteTemplate(t.uuid);
  ASSERT_TRUE(deleted.success) << deleted.error;
  EXPECT_EQ(deleted.message, "Template deleted successfully");
  EXPECT_EQ(deleted.data.uuid, t.uuid);
  auto again = service_->DeleteTemplate(t.uuid);
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  models::Queries q(db_->pool());
  auto read = GetTemplateByUUID(q, t.uuid);
  ASSERT_FALSE(read);
  // Callers rely on this exact kind of error to tell a missing template from a failed read.
  EXPECT_TRUE(IsNoRows(read.error()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM document_templates WHERE deleted_at IS NOT NULL"), 1);
}

// Covers four states of the stored settings: none, saved through the service, an empty object and
// no value. The first three read successfully, each with different contents; the last is an error.
TEST_F(TemplateServiceTest, PrintSettingsDefaultsSavesAndStoredValues) {
  auto defaults = service_->GetPrintSettings(dr_a_);
  ASSERT_TRUE(defaults.success);
  EXPECT_EQ(defaults.message, "Default print settings");
  EXPECT_TRUE(defaults.data.show_barcode);
  EXPECT_FALSE(defaults.data.watermark.visible);
  EXPECT_EQ(defaults.data.practitioner_uuid, dr_a_);

  // Saved under a capitalised, spaced UUID, read by the plain one.
  std::string spelled = " " + dr_a_ + " ";
  for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DocumentPrintSettings s;
  s.practitioner_uuid = spelled;
  s.show_barcode = false;
  s.watermark = {true, "COPIE"};
  auto saved = service_->UpsertPrintSettings(s);
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.message, "Document print settings saved successfully");
  auto read = service_->GetPrintSettings(dr_a_);
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.message, "Print settings retrieved successfully");
  EXPECT_FALSE(read.data.show_barcode);
  EXPECT_EQ(read.data.watermark.text, "COPIE");
  // One row under the plain UUID shows that the key was trimmed and put in lower case before it
  // was stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM configurations WHERE key = 'document_print_settings:" +
                  dr_a_ + "'"),
            1);

  // Stored by hand: an empty object is not the defaults; no value does not parse.
  ASSERT_TRUE(models::Exec(db_->pool(), "INSERT INTO configurations (key, value) VALUES (?, '{}')",
                           "document_print_settings:" + dr_b_));
  auto empty = service_->GetPrintSettings(dr_b_);
  ASSERT_TRUE(empty.success) << empty.error;
  // A field missing from stored JSON reads as false or empty; it is not filled from the defaults,
  // where the barcode is shown. The practitioner's UUID is likewise empty, since it comes from the
  // stored object and not from the argument.
  EXPECT_FALSE(empty.data.show_barcode);
  EXPECT_EQ(empty.data.practitioner_uuid, "");
  ASSERT_TRUE(
      db_->Exec("UPDATE configurations SET value = NULL WHERE key = "
                "'document_print_settings:" +
                dr_b_ + "'"));
  auto unparsed = service_->GetPrintSettings(dr_b_);
  // A row without a value is not the same as no row: it must fail and not quietly return the
  // defaults.
  EXPECT_FALSE(unparsed.success);
  EXPECT_EQ(unparsed.message, "Failed to parse the saved document print settings");
}

}  // namespace
}  // namespace norvessa::routes::document_templates

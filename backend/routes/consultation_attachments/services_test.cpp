// The attachment service over a real schema: what a creation stores and answers, the
// refusals that store nothing, the list's order and contents, and a deletion's answer.

#include "routes/consultation_attachments/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"

namespace norvessa::routes::consultation_attachments {
namespace {

using database::testing::TestDatabase;

// Calls the service directly, so the controller's validation does not run and inputs such as a
// blank label reach the database.
class AttachmentServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<ConsultationAttachmentService>(db_->pool());
    const std::string practitioner = Must(db_->InsertPractitioner("Dr Haddad"));
    const std::string patient = Must(db_->InsertPatient("Amina", "Benali"));
    consultation_ = helpers::GenerateUUID();
    Exec("INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, consultation_date) "
         "VALUES ('" + consultation_ + "', '" + patient + "', '" + practitioner +
         "', '2026-03-04')");
    // The two uploads differ on purpose: the scan has a type and a size, the letter has NULL for
    // both, which covers the optional fields.
    scan_ = Upload("scan.png", "'image/png'", "2048");
    letter_ = Upload("letter.pdf", "NULL", "NULL");
  }

  // Reports a failed result as a non-fatal failure and goes on with a default value, so look at
  // the first failure when several follow.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  void Exec(const std::string& sql) {
    auto st = db_->Exec(sql);
    ASSERT_TRUE(st) << st.error().message << " in " << sql;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  // `mime` and `size` are pasted in as SQL, so a text value brings its own quotes and NULL is
  // written bare. `name` is quoted here.
  std::string Upload(const std::string& name, const std::string& mime, const std::string& size) {
    const std::string uuid = helpers::GenerateUUID();
    Exec("INSERT INTO uploads (uuid, filename, mime_type, size) VALUES ('" + uuid + "', '" +
         name + "', " + mime + ", " + size + ")");
    return uuid;
  }
  // Attaches to the fixture's consultation. Leaving the label out stores none, which differs from
  // storing a blank one.
  Envelope<ConsultationAttachment> Attach(const std::string& upload,
                                          std::optional<std::string> label = std::nullopt) {
    return service_->CreateConsultationAttachment({consultation_, upload, std::move(label)});
  }

  // Members are destroyed in reverse order, so the service goes before the database whose pool it
  // refers to. Keep db_ declared first.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<ConsultationAttachmentService> service_;
  std::string consultation_, scan_, letter_;
};

TEST_F(AttachmentServiceTest, ACreationAnswersTheWholeUploadAndTheListTheNewestFirst) {
  auto first = Attach(scan_, "  ");
  ASSERT_TRUE(first.success) << first.error;
  EXPECT_EQ(first.message, "File attached successfully");
  EXPECT_EQ(first.data.label, "  ") << "stored as sent";
  EXPECT_EQ(first.data.upload.uuid, scan_);
  // A creation reads the whole upload row, so the id and creation time are filled in; the list
  // further down leaves both at their defaults.
  EXPECT_GT(first.data.upload.id, 0);
  EXPECT_EQ(first.data.upload.mime_type, "image/png");
  EXPECT_FALSE(first.data.upload.created_at.empty());
  auto second = Attach(letter_);
  auto twice = Attach(scan_);
  ASSERT_TRUE(second.success && twice.success);
  EXPECT_NE(twice.data.uuid, first.data.uuid) << "one upload attached twice is two links";

  auto listed = service_->ListConsultationAttachments(consultation_);
  ASSERT_TRUE(listed.success);
  ASSERT_EQ(listed.data.size(), 3u);
  // Attached in the order scan, letter, scan again, so newest first puts the third link at index 0
  // and the first at index 2.
  EXPECT_EQ(listed.data[0].uuid, twice.data.uuid);
  EXPECT_EQ(listed.data[1].uuid, second.data.uuid);
  EXPECT_EQ(listed.data[2].uuid, first.data.uuid);
  const types::Image& listed_scan = listed.data[0].upload;
  EXPECT_EQ(listed_scan.id, 0);
  EXPECT_EQ(listed_scan.filename, "scan.png");
  EXPECT_EQ(listed_scan.size, 2048);
  EXPECT_TRUE(listed_scan.created_at.empty());
  // The letter was stored with a NULL type and attached without a label; both come back as absent
  // and not as empty strings.
  EXPECT_FALSE(listed.data[1].upload.mime_type.has_value());
  EXPECT_FALSE(listed.data[1].label.has_value());

  // An unknown consultation is a success with an empty list, unlike a creation or a deletion,
  // which fail on an unknown uuid.
  auto none = service_->ListConsultationAttachments(helpers::GenerateUUID());
  ASSERT_TRUE(none.success);
  EXPECT_TRUE(none.data.empty());
}

// The cases share one database and their setups stay in force, so their order matters. The third
// marks the consultation deleted and the fourth clears that mark. The trigger also stays, so a
// case added after it would lose its upload too.
TEST_F(AttachmentServiceTest, RefusedCreationsStoreNothing) {
  struct Case {
    const char* name;
    std::string consultation, upload;
    const char* setup;
    const char* message;
    const char* error;  // nullptr: the database's own text
  };
  const std::vector<Case> cases = {
      {"no such consultation", helpers::GenerateUUID(), scan_, "", "Failed to attach the file",
       nullptr},
      {"no such upload", consultation_, helpers::GenerateUUID(), "", "Failed to attach the file",
       nullptr},
      {"deleted consultation", consultation_, scan_,
       "UPDATE consultations SET deleted_at = '2026-01-01T00:00:00.000Z'", "Not found",
       "not found"},
      // The upload vanishes between the insert and its read; the whole creation is undone.
      {"unreadable upload", consultation_, letter_,
       "UPDATE consultations SET deleted_at = NULL; "
       "CREATE TRIGGER lose_upload AFTER INSERT ON consultation_attachments BEGIN "
       "DELETE FROM uploads WHERE uuid = NEW.upload_uuid; END",
       "Failed to load the attached file", "sql: no rows in result set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.setup) Exec(c.setup);
    // Every case sends the same label, so only the two uuids and the database state decide the
    // outcome.
    auto answer = service_->CreateConsultationAttachment({c.consultation, c.upload, "x"});
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.message, c.message);
    if (c.error) {
      EXPECT_EQ(answer.error, c.error);
    } else {
      // Only a fragment is matched, because this text comes from the database and not from the
      // service.
      EXPECT_NE(answer.error.find("FOREIGN KEY"), std::string::npos) << answer.error;
    }
    // The count has no filter on deletion, so an insert left behind by an early return would show
    // up here even if it were marked deleted.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM consultation_attachments"), 0);
  }
  // The trigger removed the letter inside the creation's transaction. Finding it again proves that
  // the rollback covered the trigger's delete as well as the insert.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uploads WHERE uuid = '" + letter_ + "'"), 1)
      << "the rolled-back creation gave its upload back";
}

// Follows one link through two deletions: the first answers with its data, the second finds
// nothing left to delete.
TEST_F(AttachmentServiceTest, ADeletionAnswersTheLinkOnceAndKeepsTheUpload) {
  auto made = Attach(scan_, "Scan");
  ASSERT_TRUE(made.success);
  auto deleted = service_->DeleteConsultationAttachment(made.data.uuid);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.message, "Attachment deleted successfully");
  EXPECT_EQ(deleted.data.label, "Scan");
  EXPECT_EQ(deleted.data.consultation_uuid, consultation_);
  // The answer is built from the link row alone, so the upload stays at its defaults although the
  // link had one.
  EXPECT_TRUE(deleted.data.upload.uuid.empty());
  auto again = service_->DeleteConsultationAttachment(made.data.uuid);
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  // The link disappears from the list while its upload row remains, so the file can still be
  // attached again.
  EXPECT_TRUE(service_->ListConsultationAttachments(consultation_).data.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uploads WHERE uuid = '" + scan_ + "'"), 1);
}

}  // namespace
}  // namespace norvessa::routes::consultation_attachments

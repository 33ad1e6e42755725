#include "routes/practitioners/services.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"

namespace norvessa::routes::practitioners {
namespace {

class PractitionerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(PractitionerServiceTest, SetActiveSwitchesTheLiveProfileOnly) {
  auto uuid = db_->InsertPractitioner("Dr Test");
  ASSERT_TRUE(uuid);
  PractitionerService service = NewPractitionerService(db_->pool());

  auto off = service.SetPractitionerActive({*uuid, false});
  ASSERT_TRUE(off.success) << off.error;
  EXPECT_EQ(off.message, "Practitioner updated successfully");
  ASSERT_TRUE(off.data);
  EXPECT_FALSE(off.data->is_active);
  EXPECT_TRUE(service.SetPractitionerActive({*uuid, true}).data->is_active);

  ASSERT_TRUE(db_->Exec("UPDATE practitioners SET deleted_at = '2026-01-01T00:00:00.000Z'"));
  auto gone = service.SetPractitionerActive({*uuid, true});
  EXPECT_FALSE(gone.success);
  EXPECT_EQ(gone.message, "Practitioner not found");
  EXPECT_EQ(gone.error, "not found");
  // A failure carries no data.
  EXPECT_EQ(jsonrec::ToJson(gone).dump(),
            R"({"success":false,"message":"Practitioner not found","error":"not found"})");
}

TEST_F(PractitionerServiceTest, ProfileShowsStoredTextsAndReadableUploadsOnly) {
  ASSERT_TRUE(db_->Exec("INSERT INTO uploads (uuid, filename) VALUES ('up-1', 'photo.png')"));
  auto uuid = db_->InsertPractitioner("Dr Test");
  ASSERT_TRUE(uuid);
  ASSERT_TRUE(db_->Exec("UPDATE practitioners SET image_uuid = 'up-1', title = '' WHERE uuid = '" +
                        *uuid + "'"));
  auto row = models::Queries(db_->pool()).GetActivePractitioner();
  ASSERT_TRUE(row);
  models::Queries q(db_->pool());
  Json j = jsonrec::ToJson(toPractitioner(q, *row));
  EXPECT_EQ(j["title"], "");  // an empty text is not NULL
  EXPECT_FALSE(j.contains("specialty"));
  EXPECT_EQ(j["image"]["filename"], "photo.png");
  EXPECT_FALSE(j.contains("signature"));

  row->ImageUuid = "missing";
  EXPECT_FALSE(jsonrec::ToJson(toPractitioner(q, *row)).contains("image"));
}

}  // namespace
}  // namespace norvessa::routes::practitioners

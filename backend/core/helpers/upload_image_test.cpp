#include "core/helpers/upload_image.h"

#include <gtest/gtest.h>

#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::helpers {
namespace {

TEST(UploadToImage, OptionalColumnsOnlyWhenStored) {
  auto db = database::testing::TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  auto& pool = (*db)->pool();
  ASSERT_TRUE(
      (*db)->Exec("INSERT INTO uploads (uuid, filename, url, mime_type, size, created_at, "
                  "updated_at) VALUES ('u-1', 'a.png', 'cloud:u-1', 'image/png', 12, "
                  "'2026-01-02T03:04:05.000Z', '2026-01-03T00:00:00.000Z'), "
                  "('u-2', 'b.png', NULL, NULL, NULL, '2026-01-02T03:04:05.000Z', "
                  "'2026-01-02T03:04:05.000Z')"));
  models::Queries q(pool);

  auto full = q.GetUploadByUUID("u-1");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(
      jsonrec::ToJson(UploadToImage(*full)).dump(),
      R"({"id":1,"uuid":"u-1","filename":"a.png","url":"cloud:u-1","mimeType":"image/png",)"
      R"("size":12,"createdAt":"2026-01-02T03:04:05.000Z","updatedAt":"2026-01-03T00:00:00.000Z"})");

  auto bare = q.GetUploadByUUID("u-2");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(jsonrec::ToJson(UploadToImage(*bare)).dump(),
            R"({"id":2,"uuid":"u-2","filename":"b.png","createdAt":"2026-01-02T03:04:05.000Z",)"
            R"("updatedAt":"2026-01-02T03:04:05.000Z"})");

  EXPECT_TRUE(IsNoRows(q.GetUploadByUUID("missing").error()));
}

}  // namespace
}  // namespace norvessa::helpers

#include "routes/print_settings/print_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::routes::print_settings {
namespace {

constexpr const char* kPractitioner = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

PrintSettingsKind TestKind() {
  return {"test_print_settings:", "loaded",       "defaults",         "saved",
          "load failed",          "parse failed", "serialize failed", "save failed"};
}

class PrintSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    store_ = std::make_unique<PrintSettingsStore>(db_->pool(), TestKind());
  }
  void TearDown() override {
    store_.reset();
    db_.reset();
    log::SetSink(prev_);
  }
  void Store(const std::string& key, const std::optional<std::string>& value) {
    ASSERT_TRUE(models::Exec(db_->pool(), "INSERT INTO configurations (key, value) VALUES (?, ?)",
                             key, value));
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::unique_ptr<PrintSettingsStore> store_;
};

TEST_F(PrintSettingsStoreTest, APractitionerWithoutSettingsGetsTheDefaults) {
  auto got = store_->Get(kPractitioner);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "defaults");
  Json encoded;
  jsonrec::Encode(encoded, got.data);
  EXPECT_EQ(encoded, (Json{{"practitionerUuid", kPractitioner},
                           {"showBarcode", true},
                           {"watermark", {{"visible", false}}}}));
}

// One row per practitioner however the UUID is spelled; the record comes back as sent.
TEST_F(PrintSettingsStoreTest, SavedSettingsComeBackUnderTheNormalisedKey) {
  PrintSettings s;
  s.practitioner_uuid = std::string(" ") + "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
  s.show_barcode = false;
  s.watermark = {true, ""};
  auto saved = store_->Upsert(s);
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.message, "saved");
  s.watermark.text = "COPIE";
  ASSERT_TRUE(store_->Upsert(s).success);

  EXPECT_EQ(PrintSettingsKey("test_print_settings:", s.practitioner_uuid),
            std::string("test_print_settings:") + kPractitioner);
  auto stored =
      models::QueryOne<std::string>(db_->pool(), "SELECT value FROM configurations WHERE key = ?",
                                    std::string("test_print_settings:") + kPractitioner);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(Json::parse(*stored)["watermark"], (Json{{"visible", true}, {"text", "COPIE"}}));
  auto got = store_->Get(kPractitioner);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "loaded");
  EXPECT_FALSE(got.data.show_barcode);
  EXPECT_EQ(got.data.watermark.text, "COPIE");
  EXPECT_EQ(got.data.practitioner_uuid, s.practitioner_uuid);
}

TEST_F(PrintSettingsStoreTest, StoredValuesDecodeStrictlyWithZeroValuesForMissingFields) {
  struct Case {
    const char* practitioner;
    std::optional<std::string> value;
    bool success;
    bool show_barcode;
  };
  const Case cases[] = {
      {"00000000-0000-7000-8000-000000000001", R"({"practitionerUuid":"x"})", true, false},
      {"00000000-0000-7000-8000-000000000002", "", false, false},
      {"00000000-0000-7000-8000-000000000003", std::nullopt, false, false},
      {"00000000-0000-7000-8000-000000000004", R"({"showBarcode":"yes"})", false, false},
  };
  for (const auto& c : cases) {
    Store(std::string("test_print_settings:") + c.practitioner, c.value);
    auto got = store_->Get(c.practitioner);
    EXPECT_EQ(got.success, c.success) << c.practitioner;
    if (c.success) {
      EXPECT_EQ(got.data.show_barcode, c.show_barcode);
    } else {
      EXPECT_EQ(got.message, "parse failed");
      EXPECT_FALSE(got.error.empty());
    }
  }
}

}  // namespace
}  // namespace norvessa::routes::print_settings

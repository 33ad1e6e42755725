// TemplateService over a real schema: the default layout, saves that replace the layout
// whole, the key under a UUID written with capitals and spaces, a stored layout missing
// items, and the reference picture filled in from its upload; and the save's rule table.

#include "routes/prescription_templates/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/body_map.h"
#include "routes/prescription_templates/controllers.h"

namespace norvessa::routes::prescription_templates {
namespace {

// The two UUIDs differ in their last digit alone, b against c.
constexpr const char* kDoctor = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kPicture = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";

// Encodes with the same call the service uses for storing, so a test sees which keys are written
// and which are left out.
template <class T>
std::string LayoutJson(const T& value) {
  Json out;
  jsonrec::Encode(out, value);
  return out.dump();
}

class TemplateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    service_ = std::make_unique<TemplateService>(db_->pool());
  }
  void TearDown() override {
    // The service refers to the pool owned by db_, so it goes first.
    service_.reset();
    db_.reset();
    log::SetSink(prev_sink_);
  }
  // A save that differs from the default layout in its mode, barcode, watermark and accent colour,
  // so a test can tell which layout it got back. template_id stays empty, which makes the service
  // store "classic".
  UpsertTemplateRequest Request(const std::string& practitioner = kDoctor) {
    UpsertTemplateRequest r;
    r.practitioner_uuid = practitioner;
    r.mode = "overlay";
    r.fields = DefaultFields();
    r.fields.barcode = {5, 6, false};
    r.watermark = {true, "COPIE"};
    r.accent_color = "#176773";
    return r;
  }
  std::optional<std::string> Stored(const std::string& key) {
    auto v = models::Queries(db_->pool()).GetConfiguration(key);
    return v ? *v : std::optional<std::string>("<none>");
  }

  log::Sink prev_sink_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::unique_ptr<TemplateService> service_;
};

TEST_F(TemplateServiceTest, APractitionerWithoutALayoutGetsTheDefault) {
  auto e = service_->GetTemplate(kDoctor);
  ASSERT_TRUE(e.success) << e.error;
  EXPECT_EQ(e.message, "Default template");
  EXPECT_EQ(e.data.mode, "letterhead");
  EXPECT_EQ(e.data.template_id, "classic");
  EXPECT_FALSE(e.data.fields.ordre_number.visible);
  EXPECT_FALSE(e.data.fields.signature_area.visible);
  EXPECT_FALSE(e.data.fields.ordonnance_number.visible);
  EXPECT_EQ(e.data.fields.date.x, 10);
  EXPECT_EQ(e.data.fields.date.y, 30);
  EXPECT_EQ(e.data.fields.barcode.x, 100);
  EXPECT_EQ(e.data.fields.barcode.y, 12);
  const Json j = Json::parse(LayoutJson(e.data));
  // An empty watermark text is left out of the JSON, while visible is written even when false.
  EXPECT_EQ(j["watermark"], (Json{{"visible", false}}));
  EXPECT_FALSE(j.contains("accentColor"));
  EXPECT_FALSE(j.contains("createdAt"));
  // Hidden items are written too, so the count covers all of them and not just the visible ones.
  EXPECT_EQ(j["fields"].size(), 19u);
}

TEST_F(TemplateServiceTest, ASecondSaveReplacesTheFirstAndKeepsItsCreation) {
  auto first = service_->UpsertTemplate(Request());
  ASSERT_TRUE(first.success) << first.error;
  EXPECT_EQ(first.message, "Prescription template saved successfully");
  EXPECT_FALSE(first.data.created_at.empty());
  // Without a pause both saves could get the same time, and the check that updated_at has moved
  // would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));

  auto second_request = Request();
  // Clears the colour and the watermark that the first save had set. If saves were merged, the old
  // values would show up again in the read below.
  second_request.accent_color.reset();
  second_request.watermark = {};
  second_request.template_id = "";
  second_request.mode = "letterhead";
  auto second = service_->UpsertTemplate(second_request);
  ASSERT_TRUE(second.success) << second.error;
  // The second save updates the same row, so its creation time stays and its update time moves.
  EXPECT_EQ(second.data.created_at, first.data.created_at);
  EXPECT_NE(second.data.updated_at, first.data.updated_at);
  EXPECT_EQ(second.data.template_id, "classic");

  auto read = service_->GetTemplate(kDoctor);
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.message, "Template retrieved successfully");
  EXPECT_EQ(read.data.mode, "letterhead");
  EXPECT_FALSE(read.data.accent_color.has_value());
  EXPECT_FALSE(read.data.watermark.visible);
  // The row has both times by now, but a read leaves them out.
  EXPECT_TRUE(read.data.created_at.empty());
  EXPECT_TRUE(read.data.updated_at.empty());
  // The stored text is the layout without the answer's extras.
  const Json stored = Json::parse(*Stored(std::string("prescription_template:") + kDoctor));
  EXPECT_FALSE(stored.contains("createdAt"));
  EXPECT_FALSE(stored.contains("referenceImage"));
  EXPECT_EQ(stored["templateId"], "classic");
}

TEST_F(TemplateServiceTest, AUuidWithCapitalsAndSpacesIsKeptUnderThePlainOne) {
  std::string shouted = std::string("  ") + kDoctor + " ";
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first. The spaces pass through unchanged.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto saved = service_->UpsertTemplate(Request(shouted));
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.data.practitioner_uuid, kDoctor);
  // Reading under the plain UUID finds the row, so the key was normalised on saving as well as the
  // UUID inside the layout.
  auto read = service_->GetTemplate(kDoctor);
  EXPECT_EQ(read.message, "Template retrieved successfully");
  EXPECT_EQ(read.data.practitioner_uuid, kDoctor);
  EXPECT_EQ(read.data.mode, "overlay");
  // The read normalises its key too: the spelling with capitals and spaces reaches the same row.
  EXPECT_EQ(service_->GetTemplate(shouted).message, "Template retrieved successfully");
}

TEST_F(TemplateServiceTest, StoredValuesAreReadAsTheyAre) {
  models::Queries q(db_->pool());
  const std::string key = std::string("prescription_template:") + kDoctor;
  // Writes the row directly, past the service, because a save through it would replace the empty
  // templateId and write a position for each item.
  ASSERT_TRUE(q.UpsertConfiguration(
      {key, R"({"practitionerUuid":")" + std::string(kDoctor) +
                R"(","mode":"overlay","templateId":"","fields":{"date":{"x":1,"y":2,"visible":true}}})"}));
  auto e = service_->GetTemplate(kDoctor);
  ASSERT_TRUE(e.success) << e.error;
  EXPECT_EQ(e.data.template_id, "classic");
  EXPECT_EQ(e.data.fields.date.x, 1);
  // The default barcode sits at 100, 12. Getting 0, 0 here shows that the gaps of a stored layout
  // are not filled from the defaults.
  EXPECT_EQ(e.data.fields.barcode.x, 0);
  EXPECT_EQ(e.data.fields.barcode.y, 0);
  EXPECT_FALSE(e.data.fields.barcode.visible);

  // Text that is not JSON and a NULL value must both fail to parse. Neither may pass for a
  // practitioner without a layout, who would get the default.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>("{not json"), std::optional<std::string>()}) {
    ASSERT_TRUE(q.UpsertConfiguration({key, bad}));
    auto broken = service_->GetTemplate(kDoctor);
    EXPECT_FALSE(broken.success);
    EXPECT_EQ(broken.message, "Failed to parse the saved prescription template");
    EXPECT_FALSE(broken.error.empty());
  }
}

TEST_F(TemplateServiceTest, TheReferencePictureIsFilledInOnceItsUploadExists) {
  auto request = Request();
  request.reference_image_uuid = kPicture;
  auto saved = service_->UpsertTemplate(request);
  ASSERT_TRUE(saved.success) << saved.error;
  // The upload does not exist yet. The save still succeeds and keeps the UUID; just the picture is
  // absent from the answer.
  EXPECT_FALSE(saved.data.reference_image.has_value());
  EXPECT_FALSE(service_->GetTemplate(kDoctor).data.reference_image.has_value());

  models::Queries q(db_->pool());
  // Once the upload is there, the next read finds it without the layout being saved again.
  ASSERT_TRUE(q.CreateUpload({kPicture, "sheet.png", std::nullopt, "image/png", 1234}));
  auto read = service_->GetTemplate(kDoctor);
  ASSERT_TRUE(read.data.reference_image.has_value());
  EXPECT_EQ(read.data.reference_image->filename, "sheet.png");
  EXPECT_EQ(read.data.reference_image->size, std::optional<std::int64_t>(1234));
  // The answer to a save looks the picture up in the same way as a read.
  EXPECT_TRUE(service_->UpsertTemplate(request).data.reference_image.has_value());
  // Never stored.
  EXPECT_EQ(Stored(std::string("prescription_template:") + kDoctor)->find("sheet.png"),
            std::string::npos);
}

// Checks the rule table alone, without a database: each body is parsed, turned into a map and
// validated, and the first message is compared.
TEST(TemplateRulesTest, SaveBody) {
  const std::string id = kDoctor;
  // The closing brace is left off so that a case can append one more key before it.
  const std::string base = R"({"practitionerUuid":")" + id + R"(","mode":"letterhead")";
  struct Case {
    std::string body, want;
  };
  // An absent key and a blank value get different messages: the first names the JSON key, the
  // second the label. "#17677" has one digit too few and "176773" lacks the hash, while an empty
  // colour passes and letters may be in either case.
  const std::vector<Case> cases = {
      {base + "}", ""},
      {R"({"mode":"overlay"})", "practitionerUuid is required"},
      {R"({"practitionerUuid":"  ","mode":"overlay"})", "Practitioner UUID is required"},
      {R"({"practitionerUuid":"x","mode":"overlay"})", "Practitioner UUID must be a valid UUID"},
      {R"({"practitionerUuid":")" + id + R"("})", "mode is required"},
      {R"({"practitionerUuid":")" + id + R"(","mode":"Overlay"})",
       "Mode must be either letterhead or overlay"},
      {base + R"(,"templateId":"fancy"})",
       "Template must be classic, banded, minimal, emblem, or bulleted"},
      {base + R"(,"templateId":" banded "})", ""},
      {base + R"(,"accentColor":"#17677"})", "Accent color must be a hex code like #176773"},
      {base + R"(,"accentColor":"176773"})", "Accent color must be a hex code like #176773"},
      {base + R"(,"accentColor":""})", ""},
      {base + R"(,"accentColor":"#AbCdEf"})", ""},
      {base + R"(,"referenceImageUuid":"x"})", "Reference image UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    auto request = jsonrec::ParseJson<UpsertTemplateRequest>(c.body);
    // Each body must parse, even the ones refused later, so the messages compared below come from
    // the rules and not from the parser.
    ASSERT_TRUE(request) << c.body;
    Json map = helpers::BuildBodyMap(*request);
    auto st = validator::Validate(map, UpsertTemplateRules());
    // An empty message stands for an accepted body.
    EXPECT_EQ(st ? "" : st.error().message, c.want) << c.body;
  }
}

TEST_F(TemplateServiceTest, AnEmptyAccentColourIsStoredEmpty) {
  auto request = Request();
  request.accent_color = "";
  ASSERT_TRUE(service_->UpsertTemplate(request).success);
  // An empty colour is not the same as none: it comes back as a set, empty string, whereas an
  // unset one stays unset.
  EXPECT_EQ(service_->GetTemplate(kDoctor).data.accent_color, std::optional<std::string>(""));
}

}  // namespace
}  // namespace norvessa::routes::prescription_templates

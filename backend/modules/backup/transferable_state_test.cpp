/*
 * Checks which reference time and reminder period come out of a state file, given its text and any
 * ".old" copy beside it. Each test writes its files into a fresh temporary folder and reads them
 * back through the module's functions. Times are compared as formatted text, so an expected value
 * can be written just as it stands in the JSON. The swap tests also look at which files remain,
 * because reading the state is what repairs it.
 */
#include "modules/backup/transferable_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/base/files.h"
#include "core/helpers/timestamps.h"

namespace norvessa::backup {
namespace {

namespace fs = std::filesystem;

class TransferableState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("norvessa-backup-test-");
    // A fatal failure here keeps the test body from running, and the failed result is not
    // dereferenced below.
    ASSERT_TRUE(dir) << dir.error().message;
    dir_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path StatePath() const { return dir_ / kTransferableBackupStateFileName; }
  static void Write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::optional<std::string> Reference() const {
    auto at = TransferableBackupReferenceAt(dir_);
    if (!at) return std::nullopt;
    return helpers::FormatISOTimestamp(*at);
  }

  fs::path dir_;
};

TEST_F(TransferableState, NoFileHasNoReferenceAndTheDefaultPeriod) {
  // A missing file reads as the empty record: both times are empty, and the stored period of 0
  // turns into 30.
  EXPECT_EQ(Reference(), std::nullopt);
  EXPECT_EQ(TransferableBackupNagDays(dir_), 30);
}

// `json` is the whole text of the file. `name` becomes part of the test's name, so it has to be
// unique and made of letters and digits.
struct StateCase {
  const char* name;
  const char* json;
  std::optional<std::string> reference;
  std::int64_t nag_days;
};

class TransferableStateCases : public TransferableState,
                               public ::testing::WithParamInterface<StateCase> {};

TEST_P(TransferableStateCases, ReferenceAndPeriod) {
  Write(StatePath(), GetParam().json);
  // The two answers are independent: an unusable time leaves a stored period in force, and the
  // other way round.
  EXPECT_EQ(Reference(), GetParam().reference);
  EXPECT_EQ(TransferableBackupNagDays(dir_), GetParam().nag_days);
}

// A bad value and a bad file differ. "yesterday" costs only generatedAt, so firstSeenAt steps in;
// a period given as the text "7" fails the whole decode, and even the good firstSeenAt is lost.
// The impossible day has the right shape and falls only when its canonical text is compared, while
// the offset form already fails on length, 29 characters against 24.
INSTANTIATE_TEST_SUITE_P(
    Files, TransferableStateCases,
    ::testing::Values(
        StateCase{"GeneratedWins",
                  R"({"firstSeenAt":"2025-01-01T08:00:00.000Z","generatedAt":"2025-02-03T09:10:11.120Z","nagAfterDays":7})",
                  "2025-02-03T09:10:11.120Z", 7},
        StateCase{"FirstSeenOnly", R"({"firstSeenAt":"2025-01-01T08:00:00.000Z"})",
                  "2025-01-01T08:00:00.000Z", 30},
        StateCase{"UnparseableGeneratedFallsBackToFirstSeen",
                  R"({"firstSeenAt":"2025-01-01T08:00:00.000Z","generatedAt":"yesterday"})",
                  "2025-01-01T08:00:00.000Z", 30},
        // Only the millisecond form counts: no fraction, six digits, an offset, a day that
        // does not exist.
        StateCase{"OtherTimeFormsCountAsAbsent",
                  R"({"firstSeenAt":"2025-01-01T08:00:00Z","generatedAt":"2025-01-01T08:00:00.000000Z"})",
                  std::nullopt, 30},
        StateCase{"OffsetAndImpossibleDay",
                  R"({"firstSeenAt":"2025-02-30T08:00:00.000Z","generatedAt":"2025-01-01T08:00:00.000+01:00"})",
                  std::nullopt, 30},
        // A clock holds no later year than 2262: a time past it is unusable, not a wrap.
        StateCase{"YearPastTheClocksRangeFallsBackToFirstSeen",
                  R"({"firstSeenAt":"2025-01-01T08:00:00.000Z","generatedAt":"4052-11-02T08:14:03.512Z"})",
                  "2025-01-01T08:00:00.000Z", 30},
        StateCase{"ZeroPeriodIsTheDefault", R"({"nagAfterDays":0})", std::nullopt, 30},
        StateCase{"NegativePeriodIsTheDefault", R"({"nagAfterDays":-5})", std::nullopt, 30},
        StateCase{"PeriodAlone", R"({"nagAfterDays":90})", std::nullopt, 90},
        StateCase{"BadJsonReadsAsNothing", R"({"firstSeenAt":)", std::nullopt, 30},
        StateCase{"WrongTypeReadsAsNothing",
                  R"({"firstSeenAt":"2025-01-01T08:00:00.000Z","nagAfterDays":"7"})",
                  std::nullopt, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferableState, AnInterruptedSwapBringsThePreviousVersionBack) {
  fs::path displaced = StatePath();
  displaced += ".old";
  Write(displaced, R"({"firstSeenAt":"2025-01-01T08:00:00.000Z","nagAfterDays":10})");
  // This read performs the repair, so the two file checks have to come after it.
  EXPECT_EQ(Reference(), "2025-01-01T08:00:00.000Z");
  EXPECT_TRUE(fs::exists(StatePath()));
  EXPECT_FALSE(fs::exists(displaced));
}

TEST_F(TransferableState, AFinishedSwapLosesItsLeftoverCopy) {
  fs::path displaced = StatePath();
  displaced += ".old";
  Write(StatePath(), R"({"generatedAt":"2025-03-01T08:00:00.000Z","nagAfterDays":10})");
  Write(displaced, R"({"firstSeenAt":"2025-01-01T08:00:00.000Z"})");
  // The leftover copy has no period, so 30 here would mean that it had been read in place of the
  // finished file.
  EXPECT_EQ(TransferableBackupNagDays(dir_), 10);
  EXPECT_EQ(Reference(), "2025-03-01T08:00:00.000Z");
  EXPECT_FALSE(fs::exists(displaced));
}

TEST_F(TransferableState, AStateThatIsAFolderIsUnreadable) {
  fs::create_directory(StatePath());
  // Tells this case from a missing file, which reads successfully as the empty state; the two
  // checks below would pass for both.
  EXPECT_FALSE(readTransferableBackupState(dir_));
  EXPECT_EQ(Reference(), std::nullopt);
  EXPECT_EQ(TransferableBackupNagDays(dir_), 30);
}

}  // namespace
}  // namespace norvessa::backup

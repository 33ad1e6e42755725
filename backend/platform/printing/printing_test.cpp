#include "platform/printing/printing.h"

#include <gtest/gtest.h>

namespace norvessa::platform {
namespace {

TEST(StripUserInfo, RemovesOnlyTheAuthoritysUserInfo) {
  struct Case {
    std::string_view uri;
    std::string_view port;
  };
  const Case cases[] = {
      {"smb://clinic:s3cret@server/ticket", "smb://server/ticket"},
      {"ipp://user@10.0.0.5:631/ipp/print", "ipp://10.0.0.5:631/ipp/print"},
      {"smb://dom;user:p@ss@host/q", "smb://host/q"},  // an unescaped "@" in the password
      {"socket://192.168.1.50:9100", "socket://192.168.1.50:9100"},
      {"usb://EPSON/TM-T20II?serial=X@1", "usb://EPSON/TM-T20II?serial=X@1"},  // "@" in the query
      {"lpd://host/queue#a@b", "lpd://host/queue#a@b"},
      {"https://u:p@host", "https://host"},  // no path after the authority
      {"parallel:/dev/lp0", "parallel:/dev/lp0"},
      {"file:///dev/null", "file:///dev/null"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripUserInfo(c.uri), c.port) << c.uri;
}

TEST(IsOffline, StoppedQueueOrOfflineReason) {
  struct Case {
    std::string_view state;
    std::string_view reasons;
    bool offline;
  };
  const Case cases[] = {
      {"3", "none", false},
      {"4", "", false},
      {"5", "none", true},
      {"5", "paused", true},
      {"3", "offline-report", true},
      {"3", "media-empty-warning,offline-report", true},
      {"3", "media-empty-warning, offline", true},
      {"4", "offline-error", true},
      {"3", "cups-waiting-for-job-completed", false},
      {"3", "toner-low-report", false},
  };
  for (const auto& c : cases) {
    PrintDestination d{"p", "", std::string(c.state), std::string(c.reasons)};
    EXPECT_EQ(IsOffline(d), c.offline) << c.state << " " << c.reasons;
  }
}

TEST(CupsSpooler, NameWithNulFailsBeforeAnyContact) {
  auto spooler = CupsSpooler();
  auto sent = spooler->SendRawJob(std::string("tick\0et", 7), "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message,
            "failed to create printer name pointer: the name holds a NUL character");
}

}  // namespace
}  // namespace norvessa::platform

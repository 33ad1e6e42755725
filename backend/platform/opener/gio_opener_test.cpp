#include "platform/opener/gio_opener.h"

#include <gtest/gtest.h>

namespace norvessa::platform {
namespace {

// Only the refusal path is exercised: a test must not launch a desktop application.
TEST(GioOpener, RelativePathIsRefusedBeforeAnythingIsLaunched) {
  GioOpener opener;
  auto status = opener.Open("relative/report.pdf");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("failed to open relative/report.pdf with the default "
                                        "application: "),
            std::string::npos)
      << status.error().message;
}

}  // namespace
}  // namespace norvessa::platform

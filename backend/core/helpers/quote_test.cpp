/*
 * Checks Quote on short samples, with the expected text in raw literals so its backslashes read as
 * printed.
 */
#include "core/helpers/quote.h"

#include <gtest/gtest.h>

namespace norvessa::helpers {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The explicit length 5 keeps the zero byte and the x after it. The word break is a separate
  // literal so that its b is not read into the \xA0 escape.
  const Case cases[] = {
      {"", R"("")"},
      {"31/01/2025", R"("31/01/2025")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"tab\there\nnl", R"("tab\there\nnl")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"Élodie", R"("Élodie")"},
      {"no\xC2\xA0"
       "break",
       R"("no\u00a0break")"},
      {"bad\xFF", R"("bad\xff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace norvessa::helpers

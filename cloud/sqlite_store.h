#pragma once

// What only the embedded store's own tests look at.

#include <string_view>

namespace norvessa::cloud {

// The statement a pull pages with (account, kind, stamp after, origin to leave out twice,
// limit), so that its plan can be checked.
std::string_view SqliteRowsAfterStatement();

}  // namespace norvessa::cloud

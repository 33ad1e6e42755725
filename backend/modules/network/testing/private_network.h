#pragma once

// Test support: the test process in a network namespace of its own, with only `lo`, so the
// servers it starts (and the programs it runs, which inherit the namespace) listen and
// announce where nothing else can reach them.

#include <string>

namespace norvessa::network::testing {

// Empty when this process runs in its private namespace with `lo` up; else why not. The
// namespace is entered before main, while the process has one thread, by any test that
// links a caller of this function.
const std::string& PrivateNetworkProblem();

}  // namespace norvessa::network::testing

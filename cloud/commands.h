#pragma once

// The commands of the norvessa-cloud program: serve, and the operator's account and
// installation commands, which work on the same store (also while the service runs).

namespace norvessa::cloud {

// Exit status: 0 done, 1 failed (the reason on standard error), 2 a usage error.
int Main(int argc, char** argv);

}  // namespace norvessa::cloud

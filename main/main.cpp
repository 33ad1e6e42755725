// Process entry. The desktop start-up sequence joins here as the shell is built; for now
// the program reports the version it carries.
#include <cstdio>

#include "main/startup.h"

int main() {
  std::printf("norvessa %s\n", norvessa::startup::GetAppVersion().c_str());
  return 0;
}

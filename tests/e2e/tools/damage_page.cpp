// Damages the first page of one table of a station's database, as a failing disk would:
// the browser tests run it on the profile of a program they have stopped. The profile is
// the one HOME and XDG_DATA_HOME name; the station key is read as the program reads it.
//
// Usage: damage_page <table>

#include <fmt/format.h>

#include "core/database/open.h"
#include "core/database/testing/fixture.h"
#include "core/database/vfs/vfs.h"

int main(int argc, char** argv) {
  using namespace norvessa;
  if (argc != 2) {
    fmt::print(stderr, "usage: damage_page <table>\n");
    return 2;
  }
  auto done = [&]() -> Status {
    NV_ASSIGN_OR_RETURN(auto path, database::GetDBPath());
    NV_ASSIGN_OR_RETURN(auto uri, database::EncryptedFileURI(path, database::kMainPoolParameters));
    NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
    database::PoolOptions options;
    options.open_string = std::move(uri);
    options.extra_pragmas = database::MainPoolPragmas();
    NV_ASSIGN_OR_RETURN(auto pool, database::Pool::Open(std::move(options)));
    return database::testing::DamagePageOf(*pool, path, argv[1]);
  }();
  if (!done) {
    fmt::print(stderr, "damage_page: {}\n", done.error().message);
    return 1;
  }
  return 0;
}

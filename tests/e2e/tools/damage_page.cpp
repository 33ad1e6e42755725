// Damages the first page of one table of a station's database, as a failing disk would:
// the browser tests run it on the profile of a program they have stopped. The profile is
// the one HOME and XDG_DATA_HOME name; the station key is read as the program reads it.
//
// Usage: damage_page <table>

#include <fmt/format.h>

#include "core/database/testing/fixture.h"
#include "tests/e2e/tools/station_db.h"

int main(int argc, char** argv) {
  using namespace norvessa;
  if (argc != 2) {
    fmt::print(stderr, "usage: damage_page <table>\n");
    return 2;
  }
  auto done = [&]() -> Status {
    NV_ASSIGN_OR_RETURN(auto station, e2e::OpenStationDatabase());
    return database::testing::DamagePageOf(*station.pool, station.path, argv[1]);
  }();
  if (!done) {
    fmt::print(stderr, "damage_page: {}\n", done.error().message);
    return 1;
  }
  return 0;
}

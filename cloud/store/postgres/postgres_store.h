#pragma once

// The store on a PostgreSQL server, for a service holding many clinics: concurrent writers,
// and a database that is backed up and replicated on its own.

#include <memory>
#include <string_view>

#include "cloud/store.h"

namespace norvessa::cloud {

// `uri` is a libpq connection URI ("postgres://..." or "postgresql://..."); the store keeps
// at most `connections` connections. Its tables are made or brought up to date here; a
// database whose schema is newer than this program is refused, changed in nothing.
Result<std::unique_ptr<Store>> OpenPostgresStore(std::string_view uri, int connections);

inline bool IsPostgresUri(std::string_view url) {
  return url.starts_with("postgres://") || url.starts_with("postgresql://");
}

}  // namespace norvessa::cloud

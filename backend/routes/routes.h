#pragma once

// The controllers the interface reaches on its own station, without the clinic server
// (first administrator, clinic details, the station record, saved and printed files,
// spreadsheet imports). The App makes one with NewRoutes and binds its operations.

#include <memory>

#include "core/database/pool.h"

namespace norvessa::routes {

class RoutesService {
 public:
  explicit RoutesService(database::Pool& pool) : pool_(&pool) {}

 private:
  database::Pool* pool_;
};

std::unique_ptr<RoutesService> NewRoutes(database::Pool& pool);

}  // namespace norvessa::routes

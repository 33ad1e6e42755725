#pragma once

// What every kind's sync statements share. Each synchronised kind keeps its change feed and
// its apply statement in its own file of this folder (sync_kinds/<entity type>.h), as
// functions over the caller's Dbtx, and adds them to the statement catalogue
// (registry.cpp). A feed reads the rows after a push cursor in (time column, id) order;
// an apply statement carries its acceptance rule and returns the row only when it wrote.

#include <cstdint>
#include <string>

#include "core/database/models/fields.h"

namespace norvessa::models {

// ?1 the cursor's time, ?2 its local row id, ?3 the page.
struct ChangedSinceParams {
  std::string Since;
  std::int64_t SinceRow = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Since, SinceRow, Limit);
  }
};

// The last field of every newer-wins apply statement's parameters, bound as its last
// placeholder: 1 writes on an equal time too, so the cloud's verdict on a rejected push
// settles a tie; 0 writes only a strictly later copy.
using AdoptFlag = std::int64_t;

}  // namespace norvessa::models

#include "core/broadcast/broadcast.h"

#include <gtest/gtest.h>

namespace norvessa::broadcast {
namespace {

TEST(ToMessage, FramesByOperation) {
  Json record = {{"uuid", "p-1"}, {"first_name", "Amina"}};
  struct Case {
    Event event;
    std::string want;
  } cases[] = {
      {{"patient", "upsert", "p-1", record},
       R"({"type":"patient:upsert","data":{"uuid":"p-1","first_name":"Amina"}})"},
      // A delete never leaks the record it was given.
      {{"patient", "delete", "p-1", record}, R"({"type":"patient:delete","data":{"uuid":"p-1"}})"},
      {{"appointment", "upsert", "a-1", nullptr}, R"({"type":"appointment:upsert","data":null})"},
      // Only exactly "delete" strips the data.
      {{"patient", "Delete", "p-1", record},
       R"({"type":"patient:Delete","data":{"uuid":"p-1","first_name":"Amina"}})"},
      {{"role_nav_access", "upsert", "doctor", Json::array({"patients"})},
       R"({"type":"role_nav_access:upsert","data":["patients"]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Serialise(ToMessage(c.event)), c.want) << c.event.Operation;
  }
}

}  // namespace
}  // namespace norvessa::broadcast

/*
 * Binds the /waitlist paths to the controller and carries out what follows a successful change. A
 * handler reads the request, calls the controller, then writes its audit entries and
 * announcements, and answers last, so the events are handed over before the caller gets the reply.
 * A failed envelope skips straight to the answer. The services and the controller sit in one
 * shared object that the handlers own together.
 */
#include "routes/waitlist/routes.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/http/query.h"
#include "routes/handlers.h"
#include "routes/waitlist/controllers.h"

namespace norvessa::routes::waitlist {

namespace {

// Each of these names serves twice, as the entity of an audit entry and as the entity of a
// broadcast.
constexpr const char* kWaitlistEventEntity = "waitlist";
constexpr const char* kAppointmentEventEntity = "appointment";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  // Members are built in the order they are declared: the service takes a reference to
  // `appointments` and the controller one to `service`, so the declarations must stay in this
  // order. A copy of the struct would still point into the original, which is why it is built in
  // place and shared by pointer.
  Deps(database::Pool& p, broadcast::Broadcaster& b)
      : pool(p), broadcaster(b), appointments(p), service(p, appointments) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  appointments::AppointmentService appointments;
  WaitlistService service;
  WaitlistController controller{service};
};

void AnnounceEntry(Deps& d, const WaitlistEntry& e) {
  d.broadcaster.Broadcast(
      {kWaitlistEventEntity, std::string(broadcast::kUpsert), e.uuid, ToJson(e)});
}

// A signed base-10 integer; 0 when absent or not an integer, the nearest 64-bit bound when
// beyond the range.
std::int64_t ListLimit(const http::Context& c) {
  const std::string text = http::QueryValueOr(c.request().query, "limit", "");
  if (text.empty()) return 0;
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus but no plus, so a leading plus is stepped over here. "+2" gives
  // 2, while "+-2" keeps its plus, fails to parse and gives 0.
  if (*first == '+' && text.size() > 1 && text[1] != '-') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // Tested before the range error: on overflow std::from_chars still moves `end` past all the
  // digits. Twenty nines therefore reach the bound below, but twenty nines and a letter give 0.
  if (end != last) return 0;
  if (ec == std::errc::result_out_of_range) {
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
  }
  return ec == std::errc() ? value : 0;
}

ListWaitlistRequest ListQuery(const http::Context& c) {
  const std::string& q = c.request().query;
  ListWaitlistRequest r;
  r.patient_uuid = http::QueryValueOr(q, "patientUuid", "");
  r.practitioner_uuid = http::QueryValueOr(q, "practitionerUuid", "");
  r.status = http::QueryValueOr(q, "status", "");
  r.priority = http::QueryValueOr(q, "priority", "");
  r.visit_type = http::QueryValueOr(q, "visitType", "");
  r.search = http::QueryValueOr(q, "search", "");
  // Only the exact text "true" switches the filter on; "1" leaves closed entries in the list.
  r.open_only = http::QueryValueOr(q, "openOnly", "") == "true";
  r.limit = ListLimit(c);
  return r;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  // Each handler copies this pointer, so the object outlives this function for as long as one
  // handler exists.
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/waitlist");

  g.GET("/list",
        {[d](http::Context& c) { Answer(c, d->controller.ListWaitlistEntries(ListQuery(c))); }});
  g.GET("/board",
        {[d](http::Context& c) { Answer(c, d->controller.GetWaitlistBoard(ListQuery(c))); }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertWaitlistRequest>(c);
           if (!request) return;
           // The service writes the "create" or "update" entry itself.
           auto envelope = d->controller.UpsertWaitlistEntry(std::move(*request), ActorUUID(c));
           if (envelope.success) AnnounceEntry(*d, envelope.data);
           Answer(c, envelope);
         }});
  g.POST("/status", {[d](http::Context& c) {
           auto request = Bind<SetWaitlistStatusRequest>(c);
           if (!request) return;
           StatusChange change = d->controller.SetWaitlistStatus(std::move(*request));
           if (change.answer.success) {
             const WaitlistEntry& e = change.answer.data;
             std::optional<std::string> details;
             // Details stay absent when the status did not move, as with a second "contacted"
             // call. The audit entry and the announcement are made all the same, since the attempt
             // count may have changed.
             if (change.previous_status != e.status) {
               details = helpers::DiffDetails(
                   {helpers::Changed("status", change.previous_status, e.status)});
             }
             helpers::LogAudit(d->pool, ActorUUID(c), "update", kWaitlistEventEntity, e.uuid,
                               details);
             AnnounceEntry(*d, e);
           }
           Answer(c, change.answer);
         }});
  g.POST("/schedule", {[d](http::Context& c) {
           auto request = Bind<ScheduleFromWaitlistRequest>(c);
           if (!request) return;
           Booking booking = d->controller.ScheduleFromWaitlist(std::move(*request));
           // One booking leaves two audit entries, the entry's update and the visit's creation,
           // under the same actor.
           if (booking.answer.success) {
             const ScheduledFromWaitlist& made = booking.answer.data;
             const std::string actor = ActorUUID(c);
             // Whatever the entry's former status, the trail records it leaving the open list.
             helpers::LogAudit(
                 d->pool, actor, "update", kWaitlistEventEntity, made.entry.uuid,
                 helpers::DiffDetails({helpers::Changed("status", "open", kStatusScheduled)}));
             helpers::LogAudit(d->pool, actor, "create", kAppointmentEventEntity,
                               made.appointment_uuid, std::nullopt);
             AnnounceEntry(*d, made.entry);
             // The interface files an upsert's data as its visit row, so it gets the whole
             // record; without one nothing is sent rather than a partial row.
             if (booking.appointment) {
               d->broadcaster.Broadcast({kAppointmentEventEntity, std::string(broadcast::kUpsert),
                                         made.appointment_uuid, ToJson(*booking.appointment)});
             }
           }
           Answer(c, booking.answer);
         }});
  g.GET("/:uuid", {[d](http::Context& c) {
          // The extra argument makes a failure here a 404, even for a malformed UUID, which the
          // DELETE route answers with 400.
          Answer(c, d->controller.GetWaitlistEntryByUUID(c.Param("uuid")), kNotFound);
        }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteWaitlistEntry(c.Param("uuid"));
             if (envelope.success) {
               helpers::LogAudit(d->pool, ActorUUID(c), "delete", kWaitlistEventEntity,
                                 envelope.data.uuid, std::nullopt);
               // No record goes with a deletion; the UUID alone tells the receivers which row to
               // drop.
               d->broadcaster.Broadcast({kWaitlistEventEntity, std::string(broadcast::kDelete),
                                         envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::waitlist

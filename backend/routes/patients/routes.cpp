#include "routes/patients/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/patients/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::patients {

namespace {

constexpr const char* kEntity = "patient";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b) : pool(p), broadcaster(b), service(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  PatientService service;
  PatientController controller{service};
};

// One child kind: its list by the patient's UUID, its upsert and its delete by the record's
// own UUID, all answered with 400 on failure and none of them announced.
template <class Request, class ListFn, class UpsertFn, class DeleteFn>
void RegisterChild(http::RouterGroup& group, std::string_view name, ListFn list, UpsertFn upsert,
                   DeleteFn remove) {
  const std::string n(name);
  group.GET("/:uuid/" + n, {[list](http::Context& c) { Answer(c, list(c.Param("uuid"))); }});
  group.POST("/" + n + "/upsert", {[upsert](http::Context& c) {
               auto request = Bind<Request>(c);
               if (!request) return;
               Answer(c, upsert(std::move(*request), ActorUUID(c)));
             }});
  group.DELETE("/" + n + "/:uuid",
               {[remove](http::Context& c) { Answer(c, remove(c.Param("uuid"))); }});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto d = std::make_shared<Deps>(pool, broadcaster);
  PatientController* ctl = &d->controller;
  http::RouterGroup g = api.Group("/patients");

  g.GET("/list", {[d](http::Context& c) {
          const std::string& q = c.request().query;
          Answer(c, d->controller.ListPatients(http::QueryValueOr(q, "search", ""),
                                               QueryInt(c, "page", "1"),
                                               QueryInt(c, "perPage", "20")));
        }});
  g.GET("/stats", {[d](http::Context& c) { Answer(c, d->controller.GetPatientStats()); }});
  g.GET("/:uuid", {[d](http::Context& c) {
          auto envelope = d->controller.GetPatientByUUID(c.Param("uuid"));
          if (envelope.success) {
            helpers::LogAudit(d->pool, ActorUUID(c), "view", kEntity, envelope.data.uuid,
                              std::nullopt);
          }
          Answer(c, envelope, kNotFound);
        }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertPatientRequest>(c);
           if (!request) return;
           const bool create = !request->uuid || request->uuid->empty();
           const std::string actor = ActorUUID(c);
           auto envelope = d->controller.CreateOrUpdatePatient(std::move(*request), actor);
           if (envelope.success) {
             // An update is audited by the service, with its changes.
             if (create) {
               helpers::LogAudit(d->pool, actor, "create", kEntity, envelope.data.uuid,
                                 std::nullopt);
             }
             d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert), envelope.data.uuid,
                                       ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.POST("/set-active", {[d](http::Context& c) {
           auto request = Bind<SetPatientActiveRequest>(c);
           if (!request) return;
           // The stored flag, not the opposite of the new one: a repeat changes nothing.
           auto existing = d->controller.GetPatientByUUID(request->uuid);
           auto envelope = d->controller.SetPatientActive(*request);
           if (envelope.success) {
             const bool now = envelope.data.is_active;
             const bool was = existing.success ? existing.data.is_active : !now;
             helpers::LogAudit(d->pool, ActorUUID(c), "update", kEntity, envelope.data.uuid,
                               helpers::DiffDetails({helpers::ChangedBool("active", was, now)}));
             d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert), envelope.data.uuid,
                                       ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.POST("/check-duplicates", {[d](http::Context& c) {
           auto request = Bind<CheckDuplicatePatientsRequest>(c);
           if (!request) return;
           Answer(c, d->controller.CheckDuplicatePatients(*request));
         }});
  // The spreadsheet import's rows, several to a request: one round trip for many checks, and
  // one commit for many new patients, each announced once it is committed.
  g.POST("/check-duplicates-batch", {[d](http::Context& c) {
           auto request = Bind<CheckDuplicatePatientsBatchRequest>(c);
           if (!request) return;
           Answer(c, d->controller.CheckDuplicatePatientsBatch(*request));
         }});
  g.POST("/create-batch", {[d](http::Context& c) {
           auto request = Bind<CreatePatientsRequest>(c);
           if (!request) return;
           auto rows = d->controller.CreatePatients(std::move(*request), ActorUUID(c));
           CreatePatientsResponse out;
           for (const auto& row : rows.data) {
             if (!row.success) {
               out.results.push_back({.error = row.error.empty() ? row.message : row.error});
               continue;
             }
             out.results.push_back({.uuid = row.data.uuid});
             d->broadcaster.Broadcast(
                 {kEntity, std::string(broadcast::kUpsert), row.data.uuid, ToJson(row.data)});
           }
           Answer(c, Envelope<CreatePatientsResponse>(rows.success, rows.message, std::move(out),
                                                      rows.error));
         }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeletePatient(c.Param("uuid"));
             if (envelope.success) {
               helpers::LogAudit(d->pool, ActorUUID(c), "delete", kEntity, envelope.data.uuid,
                                 std::nullopt);
               d->broadcaster.Broadcast(
                   {kEntity, std::string(broadcast::kDelete), envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});

  // Each lambda keeps the shared state alive with the router.
#define NV_BIND_(method) \
  [d, ctl](auto&&... args) { return ctl->method(std::forward<decltype(args)>(args)...); }
  RegisterChild<UpsertPatientAllergyRequest>(g, "allergies", NV_BIND_(ListPatientAllergies),
                                             NV_BIND_(UpsertPatientAllergy),
                                             NV_BIND_(DeletePatientAllergy));
  RegisterChild<UpsertPatientConditionRequest>(g, "conditions", NV_BIND_(ListPatientConditions),
                                               NV_BIND_(UpsertPatientCondition),
                                               NV_BIND_(DeletePatientCondition));
  RegisterChild<UpsertPatientMedicalHistoryRequest>(
      g, "medical-history", NV_BIND_(ListPatientMedicalHistory),
      NV_BIND_(UpsertPatientMedicalHistory), NV_BIND_(DeletePatientMedicalHistory));
  RegisterChild<UpsertPatientMedicationRequest>(g, "medications", NV_BIND_(ListPatientMedications),
                                                NV_BIND_(UpsertPatientMedication),
                                                NV_BIND_(DeletePatientMedication));
  g.GET("/:uuid/medications/active", {[d](http::Context& c) {
          Answer(c, d->controller.ListActivePatientMedications(c.Param("uuid")));
        }});
  g.POST("/medications/stop", {[d](http::Context& c) {
           auto request = Bind<StopPatientMedicationRequest>(c);
           if (!request) return;
           Answer(c, d->controller.StopPatientMedication(std::move(*request)));
         }});
  RegisterChild<UpsertPatientVaccinationRequest>(
      g, "vaccinations", NV_BIND_(ListPatientVaccinations), NV_BIND_(UpsertPatientVaccination),
      NV_BIND_(DeletePatientVaccination));
  g.GET("/vaccinations/due", {[d](http::Context& c) {
          Answer(c, d->controller.ListVaccinationsDue(
                        http::QueryValueOr(c.request().query, "dueBy", "")));
        }});
  RegisterChild<UpsertConventionEnrollmentRequest>(
      g, "conventions", NV_BIND_(ListConventionEnrollments), NV_BIND_(UpsertConventionEnrollment),
      NV_BIND_(DeleteConventionEnrollment));
  g.GET("/:uuid/visit-history", {[d](http::Context& c) {
          Answer(c,
                 d->controller.GetPatientVisitHistory(c.Param("uuid"), QueryInt(c, "limit", "10")));
        }});
  RegisterChild<UpsertPatientEmergencyContactRequest>(
      g, "emergency-contacts", NV_BIND_(ListPatientEmergencyContacts),
      NV_BIND_(UpsertPatientEmergencyContact), NV_BIND_(DeletePatientEmergencyContact));
#undef NV_BIND_
}

}  // namespace norvessa::routes::patients

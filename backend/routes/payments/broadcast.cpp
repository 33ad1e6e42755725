/*
 * Both functions reload the payment through the service, by its own UUID or by its visit's, and
 * hand the envelope to Announce, which turns a successful load into one event.
 */
#include "routes/payments/broadcast.h"

#include <string>
#include <utility>

namespace norvessa::routes::payments {

namespace {

void Announce(broadcast::Broadcaster& broadcaster, const Envelope<Payment>& loaded) {
  if (!loaded.success) return;
  // The event carries the loaded row's own UUID, so the appointment path still names the payment
  // and not the visit.
  broadcaster.Broadcast(broadcast::Event{"payment", std::string(broadcast::kUpsert),
                                         loaded.data.uuid, Json(loaded.data)});
}

}  // namespace

void BroadcastPayment(broadcast::Broadcaster& broadcaster, PaymentService& service,
                      std::string_view payment_uuid) {
  Announce(broadcaster, service.GetPaymentByUUID(payment_uuid));
}

void BroadcastPaymentForAppointment(broadcast::Broadcaster& broadcaster, PaymentService& service,
                                    std::string_view appointment_uuid) {
  Announce(broadcaster, service.GetPaymentByAppointmentUUID(appointment_uuid));
}

}  // namespace norvessa::routes::payments

#pragma once

// The announcement of a changed payment: always the whole reloaded bill, as an upsert of
// entity "payment", never its steps or revisions. A payment that cannot be loaded is not
// announced, and nothing is reported: the write it follows has already succeeded.

#include <string_view>

#include "core/broadcast/broadcast.h"
#include "routes/payments/services.h"

namespace norvessa::routes::payments {

void BroadcastPayment(broadcast::Broadcaster& broadcaster, PaymentService& service,
                      std::string_view payment_uuid);

// The visit's payment; a visit without one announces nothing.
void BroadcastPaymentForAppointment(broadcast::Broadcaster& broadcaster, PaymentService& service,
                                    std::string_view appointment_uuid);

}  // namespace norvessa::routes::payments

import { useState } from "react";
import { paymentListFilter } from "./model";
import { PaymentTable } from "./BillingPage";
import { PaymentDialog } from "./PaymentSheet";

// The patient record's payments: the patient's own, newest first, each opening its payment.
export function RecordPayments({ patientUuid }: { patientUuid: string }) {
  const [page, setPage] = useState(1);
  const [opened, setOpened] = useState<string | null>(null);
  return (
    <div data-testid="record-payments">
      <PaymentTable filter={paymentListFilter({ patientUuid, page })} onPage={setPage} onOpen={setOpened} testId="record-payments" compact />
      <PaymentDialog paymentUuid={opened} onClose={() => setOpened(null)} />
    </div>
  );
}

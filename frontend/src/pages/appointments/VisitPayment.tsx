import { Alert, Badge, Button, Group, Modal, Select, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type ApiAnswer } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import { refusalText } from "../payments/model";
import {
  canRecordPayment,
  centimes,
  checkPaymentStep,
  kPaymentMethods,
  localDay,
  needsPayment,
  paymentStepBody,
  type Appointment,
  type PaymentStep,
  type Problem,
} from "./model";
import { NumberField } from "../../components/NumberField";
import { formatMoney } from "../../lib/format";
import { DateField } from "../../components/DateField";

export interface VisitPaymentRecord {
  uuid: string;
  paymentNumber: string;
  appointmentUuid: string;
  patientName?: string;
  totalAmount: number;
  patientShareAmount: number;
  insurerShareAmount?: number;
  amountPaid: number;
  status: string;
  lineItems?: { uuid: string; label: string; lineTotal: number }[] | null;
}

// The payment of one visit: the payment list filtered by the visit, one per page.
export function findVisitPayment(appointmentUuid: string): Promise<ApiAnswer<{ payments?: VisitPaymentRecord[] | null }>> {
  return api.Get("payments/list", { appointmentUuid, perPage: 1 });
}

// Records one step of a payment; `suggested` is put in the amount to start with. Given
// `editing` (a step of that payment), it changes that step instead.
export function PaymentStepForm({
  paymentUuid,
  suggested,
  editing,
  onSaved,
  onCancel,
}: {
  paymentUuid: string;
  suggested?: number;
  editing?: PaymentStep;
  onSaved: () => void;
  onCancel?: () => void;
}) {
  const { t } = useTranslation();
  const [step, setStep] = useState<PaymentStep>({});
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    setStep(
      editing
        ? { ...editing, paymentUuid }
        : { paymentUuid, amount: suggested && suggested > 0 ? suggested : undefined, paymentMethod: "cash", paymentDate: localDay() },
    );
    setProblem(null);
    setServerError(null);
  }, [paymentUuid, suggested, editing]);

  const set = (patch: PaymentStep) => {
    setStep((s) => ({ ...s, ...patch }));
    setProblem(null);
  };

  const save = async () => {
    const found = checkPaymentStep(step);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      const answer = await api.Post("payments/transactions/upsert", paymentStepBody(step));
      const error = answerError(answer, "Failed to record the payment");
      if (error) {
        setServerError(refusalText(error));
        return;
      }
      notifications.show({ color: "green", message: t("Payment recorded") });
      onSaved();
    } finally {
      setBusy(false);
    }
  };

  const err = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  return (
    <Stack gap="xs" data-testid="payment-step-form">
      <SimpleGrid cols={3}>
        <NumberField
          label={t("Amount (DA)")}
          withAsterisk
          decimals={2}
          min={0}
          value={step.amount ?? ""}
          onChange={(v) => set({ amount: typeof v === "number" ? v : undefined })}
          error={err("amount")}
        />
        <Select
          label={t("Payment method")}
          data={kPaymentMethods.map((m) => ({ value: m.value, label: t(m.label) }))}
          value={step.paymentMethod ?? "cash"}
          onChange={(v) => set({ paymentMethod: v ?? "cash" })}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
          error={err("paymentMethod")}
        />
        <DateField clearable label={t("Payment date")} value={step.paymentDate ?? ""} onChange={(v) => set({ paymentDate: v })} error={err("paymentDate")} />
      </SimpleGrid>
      <TextInput label={t("Notes")} value={step.notes ?? ""} onChange={(e) => set({ notes: e.currentTarget.value })} />
      {(problem || serverError) && (
        <Alert color="red" data-testid="payment-step-error">
          {t(problem?.message ?? serverError ?? "")}
        </Alert>
      )}
      <Group justify="flex-end">
        {onCancel && (
          <Button variant="default" onClick={onCancel}>
            {t("Cancel")}
          </Button>
        )}
        <Button onClick={() => void save()} loading={busy}>
          {t(editing ? "Save" : "Record payment")}
        </Button>
      </Group>
    </Stack>
  );
}

// The payment of a visit at the desk: what it costs the patient, what was paid, and a step
// to record. Only a visit in consultation or done takes a payment.
export function VisitPaymentDialog({ appointment, onClose }: { appointment: Appointment | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Modal opened={appointment !== null} onClose={onClose} title={t("Record payment")} size="lg" centered data-testid="visit-payment-dialog">
      {appointment && <VisitPayment key={appointment.uuid} appointment={appointment} />}
    </Modal>
  );
}

function VisitPayment({ appointment }: { appointment: Appointment }) {
  const { t } = useTranslation();
  const uuid = appointment.uuid;
  const found = useServerList<{ payments?: VisitPaymentRecord[] | null }>(() => findVisitPayment(uuid), [uuid], "Failed to load the payment");
  useEntityChange("payment", (_op, row) => {
    if (row.appointmentUuid === uuid || row.uuid === found.data?.payments?.[0]?.uuid) found.reload();
  });
  const payment = found.data?.payments?.[0] ?? null;
  const remaining = payment ? Math.max(0, centimes(payment.patientShareAmount) - centimes(payment.amountPaid)) / 100 : 0;
  const owing = payment ? needsPayment(payment.patientShareAmount, payment.amountPaid) : true;

  return (
    <Stack gap="sm">
      <Text size="sm" c="dimmed">
        {appointment.patientName}
      </Text>
      {!canRecordPayment(appointment.status) ? (
        <Alert color="gray">{t("A payment can be recorded once the consultation has started.")}</Alert>
      ) : (
        <ListState loading={found.loading} error={found.error} empty={payment === null} emptyText="No payment for this visit yet" testId="visit-payment">
          {payment && (
            <Stack gap="sm">
              <Group justify="space-between">
                <Text fw={600} dir="ltr">
                  {payment.paymentNumber}
                </Text>
                <Badge color={owing ? "orange" : "green"} variant="light" data-testid="visit-payment-state">
                  {t(owing ? "Needs payment" : "Paid")}
                </Badge>
              </Group>
              {(payment.lineItems ?? []).length > 0 && (
                <Table verticalSpacing={2} fz="sm">
                  <Table.Tbody>
                    {(payment.lineItems ?? []).map((l) => (
                      <Table.Tr key={l.uuid}>
                        <Table.Td>{l.label}</Table.Td>
                        <Table.Td ta="end" dir="ltr">
                          {formatMoney(l.lineTotal)}
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              )}
              <SimpleGrid cols={3}>
                <Amount label="Patient's share" value={payment.patientShareAmount} testId="visit-payment-share" />
                <Amount label="Paid" value={payment.amountPaid} testId="visit-payment-paid" />
                <Amount label="Remaining" value={remaining} testId="visit-payment-remaining" />
              </SimpleGrid>
              <PaymentStepForm paymentUuid={payment.uuid} suggested={remaining} onSaved={found.reload} />
            </Stack>
          )}
        </ListState>
      )}
    </Stack>
  );
}

function Amount({ label, value, testId }: { label: string; value: number; testId: string }) {
  const { t } = useTranslation();
  return (
    <Stack gap={0}>
      <Text size="xs" c="dimmed">
        {t(label)}
      </Text>
      <Text fw={600} dir="ltr" data-testid={testId}>
        {formatMoney(value)}
      </Text>
    </Stack>
  );
}

import { Alert, Badge, Button, Divider, Group, Modal, Paper, Select, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type ApiAnswer } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime, formatDay, formatMoney } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { outcomeText, printPrintout, savePrintout } from "../../print";
import { sessionStore } from "../../state/session";
import { centimes, type PaymentStep } from "../appointments/model";
import { PaymentStepForm } from "../appointments/VisitPayment";
import { VisitServicesDialog } from "../appointments/VisitServicesDialog";
import {
  applyAdjustment,
  canDiscount,
  checkClaim,
  checkConventionChoice,
  checkDiscount,
  discountBody,
  claimBody,
  isolated,
  isTerminal,
  kClaimStatuses,
  kRevisionReasons,
  methodLabel,
  paymentStatusColor,
  paymentStatusLabel,
  refusalText,
  takesSteps,
  type AdjustmentAnswer,
  type AdjustmentOutcome,
  type EligibleConvention,
  type Payment,
  type PaymentRevision,
  type PaymentTransaction,
} from "./model";
import { useRefundQuestion } from "./RefundQuestion";
import { NumberField } from "../../components/NumberField";

const path = (uuid: string) => `payments/${encodeURIComponent(uuid)}`;
const kNoWrap = { whiteSpace: "nowrap" } as const;

// One payment in a dialog: opened from the billing list and from the patient record.
export function PaymentDialog({ paymentUuid, onClose }: { paymentUuid: string | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Modal opened={paymentUuid !== null} onClose={onClose} title={t("Payment")} size="xl" centered data-testid="payment-dialog">
      {paymentUuid && <PaymentSheet key={paymentUuid} uuid={paymentUuid} />}
    </Modal>
  );
}

// A payment with its lines, shares and steps; its steps recorded, edited, refunded and
// deleted; its convention, discount and insurer claim; its revisions; its receipt.
export function PaymentSheet({ uuid }: { uuid: string }) {
  const { t, i18n } = useTranslation();
  const role = sessionStore.use((s) => s.user?.role?.name);
  const payment = useServerList<Payment>(() => api.Get(path(uuid)), [uuid], "Failed to load the payment");
  const steps = useServerList<PaymentTransaction[] | null>(() => api.Get(`${path(uuid)}/transactions`), [uuid], "Failed to load the payment steps");
  const revisions = useServerList<PaymentRevision[] | null>(() => api.Get(`${path(uuid)}/revisions`), [uuid], "Failed to load the payment's history");
  const [servicesOpen, setServicesOpen] = useState(false);
  const [editing, setEditing] = useState<PaymentStep | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const refund = useRefundQuestion();

  const reloadAll = () => {
    payment.reload();
    steps.reload();
    revisions.reload();
  };
  useEntityChange("payment", (_op, row) => {
    if (row.uuid === uuid) reloadAll();
  });

  const p = payment.data;
  const rows = steps.data ?? [];

  const report = (answer: ApiAnswer<unknown>, failure: string, success: string): boolean => {
    const error = answerError(answer, failure);
    if (error) {
      setActionError(refusalText(error));
      return false;
    }
    setActionError(null);
    notifications.show({ color: "green", message: t(success) });
    reloadAll();
    return true;
  };

  const confirmStep = (step: PaymentTransaction, kind: "refund" | "delete") => {
    const refunding = kind === "refund";
    modals.openConfirmModal({
      title: t(refunding ? "Refund this step" : "Delete this step"),
      children: (
        <Text size="sm">
          {t(refunding ? "Give back {{amount}} paid by {{method}} on {{day}}?" : "Delete the step of {{amount}} paid by {{method}} on {{day}}?", {
            amount: isolated(formatMoney(step.amount)),
            method: t(methodLabel(step.paymentMethod)),
            day: isolated(formatDay(step.paymentDate, i18n.language)),
          })}
        </Text>
      ),
      labels: { confirm: t(refunding ? "Refund" : "Delete"), cancel: t("Cancel") },
      confirmProps: { color: refunding ? "orange" : "red" },
      onConfirm: async () => {
        const id = encodeURIComponent(step.uuid);
        const answer = refunding ? await api.Post(`payments/transactions/${id}/refund`, undefined) : await api.Delete(`payments/transactions/${id}`);
        report(answer, refunding ? "Failed to refund the payment" : "Failed to delete the payment step", refunding ? "Payment step refunded" : "Payment step deleted");
      },
    });
  };

  const adjusted = (outcome: AdjustmentOutcome, success: string, withRefund: string) => {
    if (outcome.kind === "cancelled") return false;
    if (outcome.kind === "refused") {
      setActionError(refusalText(outcome.error));
      return false;
    }
    setActionError(null);
    notifications.show({ color: "green", message: t(outcome.refunded ? withRefund : success) });
    reloadAll();
    return true;
  };

  const print = async (save: boolean) => {
    setSavedPath(null);
    const outcome = save ? await savePrintout("receipt", uuid) : await printPrintout("receipt", uuid);
    if (!outcome.ok) {
      setActionError(outcome.message);
      return;
    }
    setActionError(null);
    if (save) setSavedPath(outcome.path);
    notifications.show({ color: "green", message: outcomeText(outcome, save, t) });
  };

  return (
    <Stack gap="sm" data-testid="payment-sheet">
      <ListState loading={payment.loading} error={payment.error} empty={p === null} emptyText="Payment not found" testId="payment">
        {p && (
          <Stack gap="sm">
            <Group justify="space-between" align="flex-start">
              <Stack gap={0}>
                <Group gap="xs">
                  <Title order={4} dir="ltr" data-testid="payment-number">
                    {p.paymentNumber}
                  </Title>
                  <Badge color={paymentStatusColor(p.status)} variant="light" data-testid="payment-status">
                    {t(paymentStatusLabel(p.status))}
                  </Badge>
                </Group>
                <Text size="sm">{p.patientName}</Text>
                <Text size="xs" c="dimmed">
                  {p.practitionerName && <bdi>{p.practitionerName}</bdi>}
                  {p.practitionerName && " · "}
                  <bdi>{formatDateTime(p.createdAt, i18n.language)}</bdi>
                </Text>
              </Stack>
              <Group gap="xs">
                <Button variant="default" size="xs" onClick={() => void print(false)}>
                  {t("Print")}
                </Button>
                <Button variant="default" size="xs" onClick={() => void print(true)}>
                  {t("Save as PDF")}
                </Button>
                {!isTerminal(p.status) && (
                  <Button variant="light" size="xs" onClick={() => setServicesOpen(true)}>
                    {t("Add services")}
                  </Button>
                )}
              </Group>
            </Group>
            {savedPath && (
              <Alert color="green" data-testid="receipt-saved">
                {t("Saved to")} <span dir="ltr" data-testid="receipt-saved-path">{savedPath}</span>
              </Alert>
            )}
            {actionError && (
              <Alert color="red" data-testid="payment-error" withCloseButton onClose={() => setActionError(null)}>
                {t(actionError)}
              </Alert>
            )}
            <Lines payment={p} />
            <Shares payment={p} />
            <Divider label={t("Payment steps")} labelPosition="left" />
            <ListState loading={steps.loading} error={steps.error} empty={rows.length === 0} emptyText="No payment step yet" testId="payment-steps">
              <Table verticalSpacing={4} fz="sm" data-testid="payment-steps-table">
                <Table.Tbody>
                  {rows.map((s) => (
                    <Table.Tr key={s.uuid} data-testid="payment-step">
                      <Table.Td style={kNoWrap}>{formatDay(s.paymentDate, i18n.language)}</Table.Td>
                      <Table.Td style={kNoWrap}>{t(methodLabel(s.paymentMethod))}</Table.Td>
                      <Table.Td ta="end" style={kNoWrap} data-testid="payment-step-amount">
                        <span dir="ltr">{formatMoney(s.amount)}</span>
                      </Table.Td>
                      <Table.Td>
                        {s.reversesTransactionUuid || s.amount < 0 ? (
                          <Badge color="grape" variant="light" size="sm">
                            {t("Refund entry")}
                          </Badge>
                        ) : s.refunded ? (
                          <Badge color="gray" variant="light" size="sm" data-testid="step-refunded">
                            {t("Refunded")}
                          </Badge>
                        ) : null}
                        {s.notes && !s.reversesTransactionUuid && (
                          <Text size="xs" c="dimmed">
                            {t(s.notes)}
                          </Text>
                        )}
                      </Table.Td>
                      <Table.Td ta="end">
                        <Group gap={4} justify="flex-end" wrap="nowrap">
                          {!s.reversesTransactionUuid && !s.refunded && takesSteps(p.status) && (
                            <Button
                              size="compact-xs"
                              variant="subtle"
                              onClick={() => setEditing({ uuid: s.uuid, amount: s.amount, paymentMethod: s.paymentMethod, paymentDate: s.paymentDate, notes: s.notes ?? "" })}
                            >
                              {t("Edit")}
                            </Button>
                          )}
                          {!s.reversesTransactionUuid && !s.refunded && !isTerminal(p.status) && (
                            <Button size="compact-xs" variant="subtle" color="orange" onClick={() => confirmStep(s, "refund")}>
                              {t("Refund")}
                            </Button>
                          )}
                          {!s.reversesTransactionUuid && (
                            <Button size="compact-xs" variant="subtle" color="red" onClick={() => confirmStep(s, "delete")}>
                              {t("Delete")}
                            </Button>
                          )}
                        </Group>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </ListState>
            {editing ? (
              <Paper withBorder p="sm" data-testid="edit-step">
                <Text size="sm" fw={600} mb={4}>
                  {t("Edit the step")}
                </Text>
                <PaymentStepForm
                  paymentUuid={p.uuid}
                  editing={editing}
                  onCancel={() => setEditing(null)}
                  onSaved={() => {
                    setEditing(null);
                    reloadAll();
                  }}
                />
              </Paper>
            ) : (
              takesSteps(p.status) && (
                <Paper withBorder p="sm">
                  <PaymentStepForm
                    paymentUuid={p.uuid}
                    suggested={Math.max(0, centimes(p.patientShareAmount) - centimes(p.amountPaid)) / 100}
                    onSaved={reloadAll}
                  />
                </Paper>
              )
            )}
            {!isTerminal(p.status) && (
              <>
                <Divider label={t("Convention")} labelPosition="left" />
                <ConventionPart payment={p} ask={refund.ask} done={adjusted} onError={setActionError} onChanged={reloadAll} />
                {canDiscount(role) && (
                  <>
                    <Divider label={t("Discount")} labelPosition="left" />
                    <DiscountPart payment={p} ask={refund.ask} done={adjusted} onError={setActionError} onChanged={reloadAll} />
                  </>
                )}
              </>
            )}
            <Divider label={t("Insurer claim")} labelPosition="left" />
            <ClaimPart payment={p} onError={setActionError} onChanged={reloadAll} />
            <Divider label={t("Revisions")} labelPosition="left" />
            <ListState loading={revisions.loading} error={revisions.error} empty={(revisions.data ?? []).length === 0} emptyText="No revision yet" testId="payment-revisions">
              <Table verticalSpacing={2} fz="xs" data-testid="payment-revisions-table">
                <Table.Tbody>
                  {(revisions.data ?? []).map((r) => (
                    <Table.Tr key={r.uuid} data-testid="payment-revision">
                      <Table.Td>{t(kRevisionReasons[r.reason] ?? r.reason)}</Table.Td>
                      <Table.Td>{formatDateTime(r.createdAt, i18n.language)}</Table.Td>
                      <Table.Td ta="end">
                        {t("Total")}: <span dir="ltr">{formatMoney(r.totalAmount)}</span>
                      </Table.Td>
                      <Table.Td ta="end">
                        {t("Patient's share")}: <span dir="ltr">{formatMoney(r.patientShareAmount)}</span>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </ListState>
            <VisitServicesDialog
              appointmentUuid={servicesOpen ? p.appointmentUuid : null}
              patientName={p.patientName}
              onClose={() => {
                setServicesOpen(false);
                reloadAll();
              }}
            />
          </Stack>
        )}
      </ListState>
      {refund.element}
    </Stack>
  );
}

function Lines({ payment: p }: { payment: Payment }) {
  const { t } = useTranslation();
  const lines = p.lineItems ?? [];
  if (lines.length === 0) {
    return (
      <Text size="sm" c="dimmed" data-testid="payment-lines-empty">
        {t("No services on this visit yet")}
      </Text>
    );
  }
  return (
    <Table verticalSpacing={2} fz="sm" data-testid="payment-lines">
      <Table.Tbody>
        {lines.map((l) => (
          <Table.Tr key={l.uuid} data-testid="payment-line">
            <Table.Td>{l.quantity > 1 ? `${l.label} × ${l.quantity}` : l.label}</Table.Td>
            <Table.Td ta="end">
              <span dir="ltr">{formatMoney(l.lineTotal)}</span>
            </Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}

function Shares({ payment: p }: { payment: Payment }) {
  const remaining = Math.max(0, centimes(p.patientShareAmount) - centimes(p.amountPaid)) / 100;
  const cells: [string, number, string][] = [
    ["Subtotal", p.subtotalAmount, "payment-subtotal"],
    ...(p.surchargeAmount ? ([["Surcharge", p.surchargeAmount, "payment-surcharge"]] as [string, number, string][]) : []),
    ...(p.discountAmount ? ([["Discount", p.discountAmount, "payment-discount"]] as [string, number, string][]) : []),
    ["Total", p.totalAmount, "payment-total"],
    ["Insurer's share", p.insurerShareAmount, "payment-insurer-share"],
    ...(p.mutuelleShareAmount ? ([["Mutuelle's share", p.mutuelleShareAmount, "payment-mutuelle-share"]] as [string, number, string][]) : []),
    ["Patient's share", p.patientShareAmount, "payment-patient-share"],
    ["Paid", p.amountPaid, "payment-paid"],
    ["Remaining", remaining, "payment-remaining"],
  ];
  return (
    <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="xs">
      {cells.map(([label, value, testId]) => (
        <Amount key={testId} label={label} value={value} testId={testId} />
      ))}
    </SimpleGrid>
  );
}

function Amount({ label, value, testId }: { label: string; value: number; testId: string }) {
  const { t } = useTranslation();
  return (
    <Stack gap={0}>
      <Text size="xs" c="dimmed">
        {t(label)}
      </Text>
      <Text fw={600} size="sm" data-testid={testId}>
        <span dir="ltr">{formatMoney(value)}</span>
      </Text>
    </Stack>
  );
}

interface PartProps {
  payment: Payment;
  ask: (refundAmount: number) => Promise<string | null>;
  done: (outcome: AdjustmentOutcome, success: string, withRefund: string) => boolean;
  onError: (message: string | null) => void;
  onChanged: () => void;
}

function ConventionPart({ payment: p, ask, done, onError, onChanged }: PartProps) {
  const { t } = useTranslation();
  const [choice, setChoice] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const eligible = useServerList<EligibleConvention[] | null>(
    () => api.Get(`${path(p.uuid)}/eligible-conventions`),
    [p.uuid, p.conventionUuid ?? ""],
    "Failed to load the eligible conventions",
  );
  const options = (eligible.data ?? []).filter((c) => c.uuid !== p.conventionUuid);

  const apply = async () => {
    const found = checkConventionChoice(choice);
    setProblem(found?.message ?? null);
    if (found) return;
    setBusy(true);
    try {
      const outcome = await applyAdjustment(
        (body) => api.Post<AdjustmentAnswer>(`${path(p.uuid)}/convention`, body),
        { conventionUuid: choice },
        ask,
      );
      if (done(outcome, "Convention applied", "Refund recorded and convention applied")) setChoice(null);
    } finally {
      setBusy(false);
    }
  };

  const remove = () => {
    modals.openConfirmModal({
      title: t("Remove the convention"),
      children: <Text size="sm">{t("The patient pays the whole bill again, without the convention.")}</Text>,
      labels: { confirm: t("Remove"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`${path(p.uuid)}/convention`);
        const error = answerError(answer, "Failed to remove the convention");
        if (error) onError(refusalText(error));
        else {
          onError(null);
          notifications.show({ color: "green", message: t("Convention removed") });
          onChanged();
        }
      },
    });
  };

  return (
    <Stack gap="xs" data-testid="payment-convention">
      {p.conventionUuid && (
        <Group justify="space-between">
          <Text size="sm" data-testid="payment-convention-name">
            {p.conventionName || p.conventionUuid}
          </Text>
          <Button size="compact-xs" variant="subtle" color="red" onClick={remove}>
            {t("Remove")}
          </Button>
        </Group>
      )}
      {eligible.error ? (
        <Alert color="red">{t(eligible.error)}</Alert>
      ) : (
        <Group align="flex-end" wrap="nowrap">
          <Select
            style={{ flex: 1 }}
            label={t("Eligible conventions")}
            placeholder={t(eligible.loading ? "Loading" : options.length ? "Choose a convention" : "No eligible convention")}
            data={options.map((c) => ({ value: c.uuid, label: c.name }))}
            value={choice}
            onChange={(v) => {
              setChoice(v);
              setProblem(null);
            }}
            error={problem ? t(problem) : undefined}
            comboboxProps={{ withinPortal: true }}
          />
          <Button onClick={() => void apply()} loading={busy} variant="light">
            {t("Apply convention")}
          </Button>
        </Group>
      )}
    </Stack>
  );
}

function DiscountPart({ payment: p, ask, done, onError, onChanged }: PartProps) {
  const { t } = useTranslation();
  const [amount, setAmount] = useState<number | "">("");
  const [reason, setReason] = useState("");
  const [problem, setProblem] = useState<{ field: string; message: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const apply = async () => {
    const form = { amount, reason };
    const found = checkDiscount(form);
    setProblem(found);
    if (found) return;
    setBusy(true);
    try {
      const outcome = await applyAdjustment((body) => api.Post<AdjustmentAnswer>(`${path(p.uuid)}/discount`, body), discountBody(form), ask);
      if (done(outcome, "Discount applied", "Refund recorded and discount applied")) {
        setAmount("");
        setReason("");
      }
    } finally {
      setBusy(false);
    }
  };

  const remove = () => {
    modals.openConfirmModal({
      title: t("Remove the discount"),
      children: <Text size="sm">{t("The patient's share goes back up by the discount.")}</Text>,
      labels: { confirm: t("Remove"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`${path(p.uuid)}/discount`);
        const error = answerError(answer, "Failed to remove the discount");
        if (error) onError(refusalText(error));
        else {
          onError(null);
          notifications.show({ color: "green", message: t("Discount removed") });
          onChanged();
        }
      },
    });
  };

  const err = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  return (
    <Stack gap="xs" data-testid="payment-discount-part">
      {p.discountAmount > 0 && (
        <Group justify="space-between">
          <Text size="sm">
            <span dir="ltr">{formatMoney(p.discountAmount)}</span>
            {p.discountReason ? ` · ${p.discountReason}` : ""}
          </Text>
          <Button size="compact-xs" variant="subtle" color="red" onClick={remove}>
            {t("Remove")}
          </Button>
        </Group>
      )}
      <Group align="flex-start" wrap="nowrap">
        <NumberField
          style={{ flex: 1 }}
          label={t("Discount (DA)")}
          decimals={2}
          min={0}
          value={amount}
          onChange={(v) => {
            setAmount(typeof v === "number" ? v : "");
            setProblem(null);
          }}
          error={err("amount")}
        />
        <TextInput
          style={{ flex: 2 }}
          label={t("Reason")}
          value={reason}
          onChange={(e) => {
            setReason(e.currentTarget.value);
            setProblem(null);
          }}
          error={err("reason")}
        />
        <Button mt={24} onClick={() => void apply()} loading={busy} variant="light">
          {t("Apply discount")}
        </Button>
      </Group>
    </Stack>
  );
}

function ClaimPart({ payment: p, onError, onChanged }: Omit<PartProps, "ask" | "done">) {
  const { t } = useTranslation();
  const [reference, setReference] = useState(p.insurerClaimReference ?? "");
  const [status, setStatus] = useState(p.insurerClaimStatus || "not_submitted");
  const [problem, setProblem] = useState<{ field: string; message: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async () => {
    const form = { insurerClaimReference: reference, insurerClaimStatus: status };
    const found = checkClaim(form);
    setProblem(found);
    if (found) return;
    setBusy(true);
    try {
      const answer = await api.Post(`${path(p.uuid)}/claim`, claimBody(form));
      const error = answerError(answer, "Failed to update the claim");
      if (error) onError(refusalText(error));
      else {
        onError(null);
        notifications.show({ color: "green", message: t("Claim updated") });
        onChanged();
      }
    } finally {
      setBusy(false);
    }
  };

  const err = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  return (
    <Group align="flex-start" wrap="nowrap" data-testid="payment-claim">
      <TextInput style={{ flex: 2 }} label={t("Claim reference")} value={reference} onChange={(e) => setReference(e.currentTarget.value)} error={err("insurerClaimReference")} />
      <Select
        style={{ flex: 1 }}
        label={t("Claim status")}
        data={kClaimStatuses.map((s) => ({ value: s.value, label: t(s.label) }))}
        value={status}
        onChange={(v) => setStatus(v ?? "not_submitted")}
        allowDeselect={false}
        error={err("insurerClaimStatus")}
        comboboxProps={{ withinPortal: true }}
      />
      <Button mt={24} variant="light" onClick={() => void save()} loading={busy}>
        {t("Save claim")}
      </Button>
    </Group>
  );
}

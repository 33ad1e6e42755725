import { Alert, Badge, Button, Group, Modal, Paper, Stack, Table, Text, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { formatDay } from "../../lib/format";
import { outcomeText, printPrintout, savePrintout } from "../../print";
import { fullPosologyText, isNarcotic, kNarcoticMark } from "../../print/posology";
import { drugName, patientNameOf, type Prescription } from "./model";

// Saves the prescription as a PDF or opens it for printing, and says how it went.
export async function handOver(how: "pdf" | "print", uuid: string, t: (k: string, v?: Record<string, string>) => string): Promise<boolean> {
  const outcome = how === "pdf" ? await savePrintout("prescription", uuid) : await printPrintout("prescription", uuid);
  notifications.show({
    color: outcome.ok ? "green" : "red",
    message: outcomeText(outcome, how === "pdf", t),
  });
  return outcome.ok;
}

export function PrintButtons({ uuid, size = "xs" }: { uuid: string; size?: string }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<"pdf" | "print" | null>(null);
  const run = async (how: "pdf" | "print") => {
    setBusy(how);
    try {
      await handOver(how, uuid, t);
    } finally {
      setBusy(null);
    }
  };
  return (
    <>
      <Button size={size} variant="light" loading={busy === "print"} disabled={busy !== null} onClick={() => void run("print")}>
        {t("Print")}
      </Button>
      <Button size={size} variant="light" loading={busy === "pdf"} disabled={busy !== null} onClick={() => void run("pdf")}>
        {t("Save as PDF")}
      </Button>
    </>
  );
}

// Asks for a reason and voids the prescription; the answer is the voided prescription.
export function VoidDialog({
  prescription,
  onClose,
  onVoided,
}: {
  prescription: Prescription | null;
  onClose: () => void;
  onVoided: (voided: Prescription) => void;
}) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setReason("");
    setError(null);
    onClose();
  };
  const submit = async () => {
    if (!prescription) return;
    setBusy(true);
    setError(null);
    try {
      const body = reason.trim() ? { reason: reason.trim() } : {};
      const answer = await api.Post<Prescription>(`prescriptions/${encodeURIComponent(prescription.uuid)}/void`, body);
      const failed = answerError(answer, "Failed to void the prescription");
      if (failed || !answer.data) {
        setError(failed ?? "Failed to void the prescription");
        return;
      }
      notifications.show({ color: "green", message: t("Prescription voided") });
      setReason("");
      onVoided(answer.data);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal opened={prescription !== null} onClose={close} title={t("Void the prescription")} data-testid="void-dialog">
      <Stack gap="sm">
        <Text size="sm">{t("Void prescription {{number}}? It stays in the record, marked voided.", { number: prescription?.ordonnanceNumber ?? "" })}</Text>
        <Textarea label={t("Void reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} autosize minRows={2} maxLength={500} />
        {error && <Alert color="red">{t(error)}</Alert>}
        <Group justify="flex-end">
          <Button variant="default" onClick={close}>
            {t("Cancel")}
          </Button>
          <Button color="red" loading={busy} onClick={() => void submit()}>
            {t("Void")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// A stored prescription: its lines as printed, and what can be done with it.
export function PrescriptionDetails({
  prescription: p,
  readOnly,
  onChanged,
  onDuplicate,
}: {
  prescription: Prescription;
  readOnly: boolean;
  onChanged: (p: Prescription) => void;
  onDuplicate?: (p: Prescription) => void;
}) {
  const { t, i18n } = useTranslation();
  const [voiding, setVoiding] = useState<Prescription | null>(null);
  const items = p.items ?? [];
  return (
    <Paper withBorder p="sm" data-testid="prescription-details">
      <Stack gap="xs">
        <Group justify="space-between" wrap="nowrap">
          <Stack gap={0}>
            <Group gap="xs">
              <Text fw={600} data-testid="prescription-number" dir="ltr">
                {p.ordonnanceNumber}
              </Text>
              {p.isVoided && (
                <Badge color="red" data-testid="prescription-voided">
                  {t("Voided")}
                </Badge>
              )}
            </Group>
            <Text size="xs" c="dimmed">
              {[formatDay(p.prescribedAt, i18n.language), patientNameOf(p), p.practitionerName].filter(Boolean).join(" · ")}
            </Text>
          </Stack>
          <Group gap="xs">
            <PrintButtons uuid={p.uuid} />
            {onDuplicate && !readOnly && (
              <Button size="xs" variant="default" onClick={() => onDuplicate(p)}>
                {t("Duplicate")}
              </Button>
            )}
            {!readOnly && !p.isVoided && (
              <Button size="xs" color="red" variant="light" onClick={() => setVoiding(p)}>
                {t("Void")}
              </Button>
            )}
          </Group>
        </Group>
        {p.isVoided && p.voidReason && (
          <Text size="xs" c="red">
            {t("Void reason")}: {p.voidReason}
          </Text>
        )}
        {p.diagnosis && (
          <Text size="sm">
            {t("Diagnosis")}: {p.diagnosis}
          </Text>
        )}
        <Table verticalSpacing={4} data-testid="prescription-lines">
          <Table.Tbody>
            {items.map((item) => (
              <Table.Tr key={item.uuid} data-testid="prescription-line">
                <Table.Td>
                  <Text size="sm" fw={500} dir="ltr" ta="start">
                    {drugName(item)}
                    {isNarcotic(item) ? ` · ${kNarcoticMark}` : ""}
                  </Text>
                  <Text size="xs" c="dimmed" dir="ltr" ta="start">
                    {[item.form, item.strength].filter(Boolean).join(" · ")}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" ta="start">
                    {fullPosologyText(item)}
                  </Text>
                  {item.instructions && (
                    <Text size="xs" c="dimmed" dir="ltr" ta="start">
                      {item.instructions}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>
                  <Text size="xs" c="dimmed">
                    {t("Qty {{count}}", { count: item.quantity })}
                    {item.renewals > 0 ? ` · ${t("{{count}} renewals", { count: item.renewals })}` : ""}
                  </Text>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        {p.notes && (
          <Text size="sm" c="dimmed">
            {p.notes}
          </Text>
        )}
      </Stack>
      <VoidDialog
        prescription={voiding}
        onClose={() => setVoiding(null)}
        onVoided={(voided) => {
          setVoiding(null);
          onChanged(voided);
        }}
      />
    </Paper>
  );
}

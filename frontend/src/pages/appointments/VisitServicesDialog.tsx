import { ActionIcon, Alert, Button, Divider, Group, Modal, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import { NumberField } from "../../components/NumberField";
import { formatMoney } from "../../lib/format";

export interface VisitServiceLine {
  uuid: string;
  appointmentUuid: string;
  serviceUuid?: string;
  name: string;
  category: string;
  unitPrice?: number;
  customLabel?: string;
  customReason?: string;
}

// The catalogue's categories as the desk reads them.
const kCategoryLabels: Record<string, string> = {
  visite: "Visit",
  analyse: "Laboratory test",
  acte: "Medical act",
  imagerie: "Imaging",
  autre: "Other",
};

interface CatalogueService {
  uuid: string;
  name: string;
  category: string;
  price?: number;
  isActive: boolean;
}

// The services charged on one visit ("Add services"): the lines with their total, a line
// from the catalogue, or a custom charge (which may be negative, as a correction).
// `reason` says why the dialog opened (the server's refusal of a move), shown as sent.
export function VisitServicesDialog({
  appointmentUuid,
  patientName,
  reason,
  onClose,
}: {
  appointmentUuid: string | null;
  patientName?: string;
  reason?: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened={appointmentUuid !== null} onClose={onClose} title={t("Add services")} size="lg" centered data-testid="visit-services-dialog">
      {reason && appointmentUuid !== null && (
        <Alert color="blue" mb="sm" data-testid="visit-services-reason">
          {t(reason)}
        </Alert>
      )}
      {appointmentUuid !== null && <VisitServices key={appointmentUuid} appointmentUuid={appointmentUuid} patientName={patientName} onClose={onClose} />}
    </Modal>
  );
}

// One visit's lines, read afresh for each visit so another's never show.
function VisitServices({ appointmentUuid, patientName, onClose }: { appointmentUuid: string; patientName?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [serviceUuid, setServiceUuid] = useState<string | null>(null);
  const [label, setLabel] = useState("");
  const [amount, setAmount] = useState<number | "">("");
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const lines = useServerList<{ items?: VisitServiceLine[] | null; total?: number }>(
    () => api.Get(`visit-services/by-appointment/${encodeURIComponent(appointmentUuid)}`),
    [appointmentUuid],
    "Failed to list the visit's services",
  );
  const catalogue = useServerList<{ services?: CatalogueService[] | null }>(
    () => api.Get("services/list", { activeOnly: true, page: 1, perPage: 200 }),
    [],
    "Failed to load services",
  );
  useEntityChange("visit_service", (op, row) => {
    if (op === "delete" || row.appointmentUuid === appointmentUuid) lines.reload();
  });
  useEntityChange("service", () => catalogue.reload());

  const items = lines.data?.items ?? [];
  const services = catalogue.data?.services ?? [];

  const add = async (body: Record<string, unknown>) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await api.Post("visit-services/upsert", { appointmentUuid, ...body });
      const refused = answerError(answer, "Failed to add the service");
      if (refused) {
        setError(refused);
        return false;
      }
      notifications.show({ color: "green", message: t("Service added to the visit") });
      lines.reload();
      return true;
    } finally {
      setBusy(false);
    }
  };

  const addFromCatalogue = async () => {
    if (!serviceUuid) {
      setError("Choose a service");
      return;
    }
    if (await add({ serviceUuid })) setServiceUuid(null);
  };

  const addCustom = async () => {
    if (!label.trim() || amount === "") {
      setError("Pick a service or enter a custom charge with an amount");
      return;
    }
    const body: Record<string, unknown> = { customLabel: label.trim(), unitPrice: amount };
    if (reason.trim()) body.customReason = reason.trim();
    if (await add(body)) {
      setLabel("");
      setAmount("");
      setReason("");
    }
  };

  const remove = async (line: VisitServiceLine) => {
    const answer = await api.Delete(`visit-services/${encodeURIComponent(line.uuid)}`);
    const refused = answerError(answer, "Failed to remove the service");
    if (refused) setError(refused);
    else notifications.show({ color: "green", message: t("Service removed from the visit") });
    lines.reload();
  };

  return (
    <Stack gap="sm">
      {patientName && (
        <Text size="sm" c="dimmed">
          {patientName}
        </Text>
      )}
      <ListState loading={lines.loading} error={lines.error} empty={items.length === 0} emptyText="No services on this visit yet" testId="visit-services">
        <Table verticalSpacing={4} data-testid="visit-services-table">
          <Table.Tbody>
            {items.map((line) => (
              <Table.Tr key={line.uuid} data-testid="visit-service-line">
                <Table.Td>
                  <Text size="sm">{line.name}</Text>
                  {line.customReason && (
                    <Text size="xs" c="dimmed">
                      {line.customReason}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>
                  <Text size="xs" c="dimmed">
                    {line.customLabel !== undefined ? t("Custom charge") : t(kCategoryLabels[line.category] ?? line.category)}
                  </Text>
                </Table.Td>
                <Table.Td ta="end">
                  <Text size="sm" dir="ltr" span>
                    {line.unitPrice === undefined ? "" : formatMoney(line.unitPrice)}
                  </Text>
                </Table.Td>
                <Table.Td w={40}>
                  <ActionIcon variant="subtle" color="red" aria-label={t("Remove {{name}}", { name: line.name })} onClick={() => void remove(line)}>
                    ×
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      <Group justify="flex-end">
        <Text fw={600} data-testid="visit-services-total">
          {t("Total")}: <span dir="ltr">{formatMoney(lines.data?.total ?? 0)}</span>
        </Text>
      </Group>
      <Divider label={t("From the catalogue")} labelPosition="left" />
      {catalogue.error ? (
        <Alert color="red">{t(catalogue.error)}</Alert>
      ) : (
        <Group align="flex-end" wrap="nowrap">
          <Select
            style={{ flex: 1 }}
            label={t("Service")}
            placeholder={t(catalogue.loading ? "Loading" : services.length ? "Choose a service" : "No services in the catalogue")}
            searchable
            data={services.map((s) => ({ value: s.uuid, label: s.price === undefined ? s.name : `${s.name} — ${formatMoney(s.price)}` }))}
            value={serviceUuid}
            onChange={setServiceUuid}
            comboboxProps={{ withinPortal: true }}
          />
          <Button onClick={() => void addFromCatalogue()} loading={busy}>
            {t("Add")}
          </Button>
        </Group>
      )}
      <Divider label={t("Custom charge")} labelPosition="left" />
      <Group align="flex-end" wrap="nowrap">
        <TextInput style={{ flex: 2 }} label={t("Label")} value={label} onChange={(e) => setLabel(e.currentTarget.value)} />
        <NumberField style={{ flex: 1 }} label={t("Amount (DA)")} decimals={2} min={0} value={amount} onChange={(v) => setAmount(typeof v === "number" ? v : "")} />
        <TextInput style={{ flex: 2 }} label={t("Reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} />
        <Button variant="light" onClick={() => void addCustom()} loading={busy}>
          {t("Add")}
        </Button>
      </Group>
      {error && (
        <Alert color="red" data-testid="visit-services-error">
          {t(error)}
        </Alert>
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          {t("Done")}
        </Button>
      </Group>
    </Stack>
  );
}

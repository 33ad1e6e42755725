import { Alert, Badge, Button, Checkbox, Group, Paper, ScrollArea, Select, SimpleGrid, Stack, Switch, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type RequestClient } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { foldForMatch } from "../../lib/forms";
import { labPanelLabel } from "../../print/labPanels";
import { practitionerOptions, useMyPractitioner, usePractitioners } from "../appointments/practitioners";
import type { Service } from "../services/model";
import { analysesOffered, byCategory, requestBody, type Analysis, type RequestContext, type RequestItem, type RequestRecord } from "./model";

// Every active analysis of the catalogue, page after page.
export async function readAnalyses(client: Pick<RequestClient, "Get">): Promise<{ status: number; error?: string; data?: Service[] }> {
  const out: Service[] = [];
  for (let page = 1; page <= 50; page++) {
    const answer = await client.Get<{ services?: Service[] | null; pagination?: { totalPages?: number } }>("services/list", { category: "analyse", activeOnly: true, page, perPage: 200 });
    if (answer.status !== 200) return { status: answer.status, error: answerError(answer, "Failed to load services") ?? undefined };
    out.push(...(answer.data?.services ?? []));
    if (page >= (answer.data?.pagination?.totalPages ?? 1)) break;
  }
  return { status: 200, data: out };
}

// The laboratory request form: the analyses already requested for the visit are shown and
// not offered again; the others are picked by panel.
export function LabRequestForm({ context, onIssued }: { context: RequestContext; onIssued?: (r: RequestRecord) => void }) {
  const { t } = useTranslation();
  const mine = useMyPractitioner();
  const practitioners = usePractitioners();
  const [practitionerUuid, setPractitionerUuid] = useState<string | null>(context.practitionerUuid ?? null);
  const practitioner = practitionerUuid ?? mine?.uuid ?? null;
  const [picked, setPicked] = useState<Map<string, Analysis>>(new Map());
  const [clinicalInfo, setClinicalInfo] = useState("");
  const [urgent, setUrgent] = useState(false);
  const [search, setSearch] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const services = useServerList<Service[]>(() => readAnalyses(api) as never, [], "Failed to load services");
  const requested = useServerList<RequestItem[] | null>(
    () => api.Get(`lab-requests/appointments/${encodeURIComponent(context.appointmentUuid ?? "")}/items`),
    [context.appointmentUuid],
    "Failed to load the requested analyses",
    Boolean(context.appointmentUuid),
  );
  const already = requested.data ?? [];
  const offered = useMemo(() => analysesOffered(services.data ?? [], already), [services.data, requested.data]);
  const shown = useMemo(() => {
    const q = foldForMatch(search.trim());
    return byCategory(q ? offered.filter((a) => foldForMatch(a.name).includes(q) || foldForMatch(labPanelLabel(a.category)).includes(q)) : offered);
  }, [offered, search]);

  const toggle = (a: Analysis, on: boolean) =>
    setPicked((m) => {
      const next = new Map(m);
      if (on) next.set(a.serviceUuid, a);
      else next.delete(a.serviceUuid);
      return next;
    });

  const submit = async () => {
    setError(null);
    const checked = requestBody({ ...context, practitionerUuid: practitioner ?? undefined }, { clinicalInfo, urgent, items: [...picked.values()] });
    if (!checked.ok) return setError(checked.error);
    setBusy(true);
    try {
      const answer = await api.Post<RequestRecord>("lab-requests/create", checked.body);
      const refused = answerError(answer, "Failed to save the lab request");
      if (refused || !answer.data) return setError(refused ?? "Failed to save the lab request");
      notifications.show({ color: "green", message: t("Lab request issued successfully") });
      setPicked(new Map());
      setClinicalInfo("");
      setUrgent(false);
      requested.reload();
      onIssued?.(answer.data);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Stack gap="sm" data-testid="lab-request-form">
      {context.appointmentUuid && (
        <Paper withBorder p="xs" data-testid="lab-already">
          <Text size="sm" fw={600} mb={4}>
            {t("Already requested for this visit")}
          </Text>
          <ListState loading={requested.loading} error={requested.error} empty={already.length === 0} emptyText="No analysis requested for this visit yet" testId="lab-already">
            <Group gap={6}>
              {already.map((i) => (
                <Badge key={i.uuid} variant="light" color="gray" data-testid="lab-already-item">
                  {i.name}
                </Badge>
              ))}
            </Group>
          </ListState>
        </Paper>
      )}
      <SimpleGrid cols={2}>
        <TextInput label={t("Search analyses")} value={search} onChange={(e) => setSearch(e.currentTarget.value)} />
        <Select label={t("Practitioner")} data={practitionerOptions(practitioners)} value={practitioner} onChange={setPractitionerUuid} comboboxProps={{ withinPortal: true }} />
      </SimpleGrid>
      <ScrollArea.Autosize mah={320} type="auto">
        <ListState
          loading={services.loading}
          error={services.error}
          empty={shown.length === 0}
          emptyText={search.trim() ? "No analysis matches this search" : "No analysis left to request"}
          testId="lab-analyses"
        >
          <Stack gap="xs">
            {shown.map((g) => (
              <Paper withBorder p="xs" key={g.category} data-testid="lab-panel">
                <Text size="sm" fw={600} mb={4}>
                  {g.label}
                </Text>
                <SimpleGrid cols={2} spacing={4}>
                  {g.items.map((a) => (
                    <Checkbox key={a.serviceUuid} label={a.name} checked={picked.has(a.serviceUuid)} onChange={(e) => toggle(a, e.currentTarget.checked)} />
                  ))}
                </SimpleGrid>
              </Paper>
            ))}
          </Stack>
        </ListState>
      </ScrollArea.Autosize>
      <Textarea label={t("Clinical information")} value={clinicalInfo} onChange={(e) => setClinicalInfo(e.currentTarget.value)} maxLength={1000} autosize minRows={2} />
      <Group justify="space-between">
        <Switch label={t("Urgent")} checked={urgent} onChange={(e) => setUrgent(e.currentTarget.checked)} />
        <Group gap="xs">
          <Text size="sm" c="dimmed" data-testid="lab-picked-count">
            {t("{{count}} analyses picked", { count: picked.size })}
          </Text>
          <Button loading={busy} onClick={() => void submit()}>
            {t("Request analyses")}
          </Button>
        </Group>
      </Group>
      {error && (
        <Alert color="red" data-testid="lab-request-error">
          {t(error)}
        </Alert>
      )}
    </Stack>
  );
}

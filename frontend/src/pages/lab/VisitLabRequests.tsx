import { Badge, Button, Group, Modal, Paper, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import type { Consultation } from "../consultations/model";
import { useCanWriteClinical } from "../documents/VisitDocuments";
import { LabRequestForm } from "./LabRequestForm";
import { LabRequestViewer } from "./LabRequestViewer";
import type { LabRequestSummary, RequestContext } from "./model";

// The laboratory requests of a consultation or of a patient, voided ones included, with
// the form that issues a new one for the same patient and visit.
export function LabRequestList({ context, readOnly, testId }: { context: RequestContext; readOnly: boolean; testId: string }) {
  const { t, i18n } = useTranslation();
  const canWrite = useCanWriteClinical() && !readOnly;
  const [writing, setWriting] = useState(false);
  const [viewing, setViewing] = useState<string | null>(null);
  const query: Record<string, string | number | boolean> = { includeVoided: true, page: 1, perPage: 200 };
  if (context.consultationUuid) query.consultationUuid = context.consultationUuid;
  else if (context.patientUuid) query.patientUuid = context.patientUuid;
  const list = useServerList<{ labRequests: LabRequestSummary[] }>(
    () => api.Get("lab-requests/list", query),
    [context.patientUuid, context.consultationUuid],
    "Failed to list lab requests",
  );
  useEntityChange("lab_request", (_op, data) => {
    if (data.patientUuid === undefined || data.patientUuid === context.patientUuid) list.reload();
  });
  const rows = list.data?.labRequests ?? [];
  return (
    <Stack gap="xs" data-testid={testId}>
      <Group justify="space-between">
        <Text fw={600}>{t("Laboratory requests")}</Text>
        {canWrite && (
          <Button size="xs" variant="light" onClick={() => setWriting(true)}>
            {t("New lab request")}
          </Button>
        )}
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No laboratory requests yet" testId={testId}>
        {rows.map((r) => (
          <Paper withBorder p="xs" key={r.uuid} style={{ cursor: "pointer" }} onClick={() => setViewing(r.uuid)} data-testid="lab-request-row">
            <Group justify="space-between" wrap="nowrap">
              <Stack gap={0}>
                <Text size="sm" fw={500}>
                  {t("Request {{number}}", { number: r.requestNumber })}
                </Text>
                <Text size="xs" c="dimmed">
                  {[formatDay(r.requestedAt, i18n.language), t("{{count}} analyses", { count: r.itemCount })].join(" · ")}
                </Text>
              </Stack>
              <Group gap="xs">
                {r.urgent && <Badge color="orange">{t("Urgent")}</Badge>}
                {r.voidedAt && <Badge color="red">{t("Voided")}</Badge>}
              </Group>
            </Group>
          </Paper>
        ))}
      </ListState>
      <Modal opened={writing} onClose={() => setWriting(false)} size="xl" title={t("New lab request")} centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="lab-request-form-dialog">
        <LabRequestForm
          context={context}
          onIssued={(r) => {
            setWriting(false);
            list.reload();
            setViewing(r.uuid);
          }}
        />
      </Modal>
      <LabRequestViewer uuid={viewing} canWrite={canWrite} onClose={() => setViewing(null)} onChanged={() => list.reload()} />
    </Stack>
  );
}

// The consultation editor's place for laboratory requests.
export function ConsultationLabRequests({ consultation: c, readOnly }: { consultation: Consultation; readOnly: boolean }) {
  return (
    <LabRequestList
      context={{ patientUuid: c.patientUuid, consultationUuid: c.uuid, appointmentUuid: c.appointmentUuid, practitionerUuid: c.practitionerUuid }}
      readOnly={readOnly}
      testId="consultation-lab-requests"
    />
  );
}

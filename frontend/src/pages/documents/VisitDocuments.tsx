import { Badge, Button, Group, Modal, Paper, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import type { Consultation } from "../consultations/model";
import { canWriteClinical } from "../lab/model";
import { DocumentForm } from "./DocumentForm";
import { DocumentViewer } from "./DocumentViewer";
import { docTypeLabel, documentListQuery, type DocumentContext, type DocumentSummary, type FillInKey } from "./model";

export function useCanWriteClinical(): boolean {
  return canWriteClinical(sessionStore.use((s) => s.user?.role?.name));
}

// The documents of a consultation or of a patient, voided ones included, with the form
// that issues a new one for the same patient and visit.
export function DocumentList({
  context,
  start,
  readOnly,
  testId,
}: {
  context: DocumentContext;
  start?: Partial<Record<FillInKey, string>>;
  readOnly: boolean;
  testId: string;
}) {
  const { t, i18n } = useTranslation();
  const canWrite = useCanWriteClinical() && !readOnly;
  const [writing, setWriting] = useState(false);
  const [viewing, setViewing] = useState<string | null>(null);
  const filter = { search: "", from: "", to: "", includeVoided: true, page: 1, perPage: 200, patientUuid: context.consultationUuid ? undefined : context.patientUuid, consultationUuid: context.consultationUuid };
  const list = useServerList<{ documents: DocumentSummary[] }>(
    () => api.Get("documents/list", documentListQuery(filter)),
    [context.patientUuid, context.consultationUuid],
    "Failed to list documents",
  );
  useEntityChange("document", (_op, data) => {
    if (data.patientUuid === undefined || data.patientUuid === context.patientUuid) list.reload();
  });
  const rows = list.data?.documents ?? [];
  return (
    <Stack gap="xs" data-testid={testId}>
      <Group justify="space-between">
        <Text fw={600}>{t("Documents")}</Text>
        {canWrite && (
          <Button size="xs" variant="light" onClick={() => setWriting(true)}>
            {t("New document")}
          </Button>
        )}
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No documents issued yet" testId={testId}>
        {rows.map((d) => (
          <Paper withBorder p="xs" key={d.uuid} style={{ cursor: "pointer" }} onClick={() => setViewing(d.uuid)} data-testid="document-row">
            <Group justify="space-between" wrap="nowrap">
              <Stack gap={0}>
                <Text size="sm" fw={500}>
                  {d.title}
                </Text>
                <Text size="xs" c="dimmed">
                  {[t(docTypeLabel(d.docType)), d.documentNumber, formatDay(d.issuedAt, i18n.language)].join(" · ")}
                </Text>
              </Stack>
              {d.voidedAt && <Badge color="red">{t("Voided")}</Badge>}
            </Group>
          </Paper>
        ))}
      </ListState>
      <Modal opened={writing} onClose={() => setWriting(false)} size="xl" title={t("New document")} centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="document-form-dialog">
        <DocumentForm
          context={context}
          start={start}
          onIssued={(doc) => {
            setWriting(false);
            list.reload();
            setViewing(doc.uuid);
          }}
        />
      </Modal>
      <DocumentViewer uuid={viewing} canWrite={canWrite} onClose={() => setViewing(null)} />
    </Stack>
  );
}

// The consultation editor's place for documents.
export function ConsultationDocuments({ consultation: c, readOnly }: { consultation: Consultation; readOnly: boolean }) {
  return (
    <DocumentList
      context={{ patientUuid: c.patientUuid, consultationUuid: c.uuid, appointmentUuid: c.appointmentUuid, practitionerUuid: c.practitionerUuid }}
      start={{ motif: c.motif ?? "", diagnosis: c.diagnosis ?? "", plan: c.plan ?? "" }}
      readOnly={readOnly}
      testId="consultation-documents"
    />
  );
}

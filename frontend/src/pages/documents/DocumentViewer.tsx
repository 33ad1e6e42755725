import { Alert, Badge, Button, Center, Group, Loader, Modal, Paper, Stack, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { formatDateTime, formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { docTypeLabel, type IssuedDocument } from "./model";
import { PrintButtons, VoidDialog } from "./RecordActions";

// One issued document: its text exactly as stored (never read as markup), printed, saved or
// voided with a reason.
export function DocumentView({ document: d, canWrite, onChanged }: { document: IssuedDocument; canWrite: boolean; onChanged?: (d: IssuedDocument) => void }) {
  const { t, i18n } = useTranslation();
  const [voiding, setVoiding] = useState(false);
  const voidIt = async (reason: string) => {
    const answer = await api.Post<IssuedDocument>(`documents/${encodeURIComponent(d.uuid)}/void`, reason.trim() ? { reason } : {});
    const error = answerError(answer, "Failed to void the document");
    if (error || !answer.data) return error ?? "Failed to void the document";
    notifications.show({ color: "green", message: t("Document voided") });
    onChanged?.(answer.data);
    return null;
  };
  return (
    <Stack gap="sm" data-testid="document-view">
      <Group justify="space-between" wrap="nowrap">
        <Stack gap={0}>
          <Title order={4} data-testid="document-title">
            {d.title}
          </Title>
          <Text size="xs" c="dimmed">
            {[t(docTypeLabel(d.docType)), d.documentNumber, formatDay(d.issuedAt, i18n.language), d.patientName, d.practitionerName].filter(Boolean).join(" · ")}
          </Text>
        </Stack>
        {d.voidedAt && (
          <Badge color="red" data-testid="document-voided">
            {t("Voided")}
          </Badge>
        )}
      </Group>
      {d.voidedAt && (
        <Alert color="red" variant="light" data-testid="document-void-reason">
          {t("Voided on {{at}}", { at: formatDateTime(d.voidedAt, i18n.language) })}
          {d.voidReason ? ` · ${t("Void reason")}: ${d.voidReason}` : ""}
        </Alert>
      )}
      <Paper withBorder p="md">
        <Text size="sm" style={{ whiteSpace: "pre-wrap" }} dir="auto" data-testid="document-body">
          {d.body}
        </Text>
      </Paper>
      <Group justify="space-between">
        <PrintButtons kind="document" uuid={d.uuid} />
        {canWrite && !d.voidedAt && (
          <Button size="xs" color="red" variant="light" onClick={() => setVoiding(true)}>
            {t("Void")}
          </Button>
        )}
      </Group>
      <VoidDialog opened={voiding} onClose={() => setVoiding(false)} onVoid={voidIt} title="Void this document?" />
    </Stack>
  );
}

// A document read from the server by its uuid, in a dialog.
export function DocumentViewer({ uuid, canWrite, onClose }: { uuid: string | null; canWrite: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [state, setState] = useState<{ loading: boolean; error: string | null; doc: IssuedDocument | null }>({ loading: false, error: null, doc: null });
  const read = (id: string) => {
    setState((s) => ({ ...s, loading: s.doc?.uuid !== id }));
    void api.Get<IssuedDocument>(`documents/${encodeURIComponent(id)}`).then((answer) => {
      const error = answerError(answer, "Failed to load the document");
      setState(error || !answer.data ? { loading: false, error: error ?? "Failed to load the document", doc: null } : { loading: false, error: null, doc: answer.data });
    });
  };
  useEffect(() => {
    if (uuid) read(uuid);
    else setState({ loading: false, error: null, doc: null });
  }, [uuid]);
  useEntityChange("document", (_op, data) => {
    if (uuid && data.uuid === uuid) read(uuid);
  });
  return (
    <Modal opened={uuid !== null} onClose={onClose} size="lg" title={t("Document")} centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="document-viewer">
      {state.loading ? (
        <Center py="xl">
          <Loader aria-label={t("Loading")} />
        </Center>
      ) : state.error ? (
        <Alert color="red" data-testid="document-viewer-error">
          {t(state.error)}
        </Alert>
      ) : state.doc ? (
        <DocumentView document={state.doc} canWrite={canWrite} onChanged={(doc) => setState({ loading: false, error: null, doc })} />
      ) : null}
    </Modal>
  );
}

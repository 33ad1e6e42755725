import { Alert, Badge, Button, Center, FileButton, Group, Loader, Modal, Paper, Stack, Text, Textarea, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { imageCache } from "../../images/cache";
import { formatDateTime, formatDay } from "../../lib/format";
import { uploadImage } from "../../lib/upload";
import { useEntityChange } from "../../live/events";
import { PrintButtons, VoidDialog } from "../documents/RecordActions";
import { byCategory, isPending, resultBody, type RequestItem, type RequestRecord, type UploadImage } from "./model";

const kResultFiles = "image/png,image/jpeg,image/webp,image/gif,image/bmp,application/pdf";
const isPdfName = (name: string) => name.toLowerCase().endsWith(".pdf");

// A result file from the station's copy, else the clinic server.
export function ResultFile({ upload }: { upload: UploadImage }) {
  const { t } = useTranslation();
  const [state, setState] = useState<{ loading: boolean; url: string | null }>({ loading: true, url: null });
  useEffect(() => {
    let live = true;
    setState({ loading: true, url: null });
    void imageCache()
      .imageURL(upload.filename)
      .then((url) => live && setState({ loading: false, url }));
    return () => {
      live = false;
    };
  }, [upload.filename]);
  if (state.loading) return <Loader size="xs" aria-label={t("Loading")} />;
  if (!state.url) return <Text size="xs" c="red">{t("The file could not be opened")}</Text>;
  if (isPdfName(upload.filename)) return <iframe title={upload.filename} src={state.url} style={{ width: "100%", height: 240, border: 0 }} data-testid="lab-result-pdf" />;
  return <img src={state.url} alt={upload.filename} style={{ maxWidth: "100%", maxHeight: 240 }} data-testid="lab-result-image" />;
}

// Entering, replacing or clearing one line's result: a text, a file, or both.
function ResultDialog({ item, onClose, onSaved }: { item: RequestItem | null; onClose: () => void; onSaved: (i: RequestItem) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [file, setFile] = useState<UploadImage | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setText(item?.resultText ?? "");
    setFile(item?.resultUpload ?? (item?.resultUploadUuid ? { uuid: item.resultUploadUuid, filename: "" } : null));
    setError(null);
  }, [item?.uuid]);

  const pick = async (picked: File | null) => {
    if (!picked) return;
    setBusy(true);
    setError(null);
    const outcome = await uploadImage(api, picked.name, new Uint8Array(await picked.arrayBuffer()));
    setBusy(false);
    if (!outcome.ok) setError(outcome.error);
    else setFile({ uuid: outcome.image.uuid, filename: outcome.image.filename });
  };
  const save = async () => {
    if (!item) return;
    setBusy(true);
    setError(null);
    const answer = await api.Post<RequestItem>(`lab-requests/items/${encodeURIComponent(item.uuid)}/result`, resultBody(text, file?.uuid ?? null));
    setBusy(false);
    const refused = answerError(answer, "Failed to save the result");
    if (refused || !answer.data) return setError(refused ?? "Failed to save the result");
    notifications.show({ color: "green", message: t("Result saved") });
    onSaved(answer.data);
  };
  return (
    <Modal opened={item !== null} onClose={onClose} title={item?.name ?? ""} centered size="lg" closeButtonProps={{ "aria-label": t("Close") }} data-testid="lab-result-dialog">
      <Stack gap="sm">
        <Textarea label={t("Result")} value={text} onChange={(e) => setText(e.currentTarget.value)} maxLength={5000} autosize minRows={3} />
        <Group justify="space-between">
          <Text size="sm">{file ? file.filename || t("Result file") : t("No result file")}</Text>
          <Group gap="xs">
            {file && (
              <Button size="xs" variant="subtle" color="red" onClick={() => setFile(null)}>
                {t("Remove the file")}
              </Button>
            )}
            <FileButton onChange={(f) => void pick(f)} accept={kResultFiles}>
              {(props) => (
                <Button {...props} size="xs" variant="light" loading={busy} data-testid="lab-result-pick">
                  {t(file ? "Replace the file" : "Attach a result file")}
                </Button>
              )}
            </FileButton>
          </Group>
        </Group>
        {file?.filename && <ResultFile upload={file} />}
        {error && (
          <Alert color="red" data-testid="lab-result-error">
            {t(error)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t("Save result")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// One request with its lines by panel, their results, printing and voiding.
export function LabRequestView({ request: r, canWrite, onChanged }: { request: RequestRecord; canWrite: boolean; onChanged: (r: RequestRecord) => void }) {
  const { t, i18n } = useTranslation();
  const [entering, setEntering] = useState<RequestItem | null>(null);
  const [voiding, setVoiding] = useState(false);
  const voidIt = async (reason: string) => {
    const answer = await api.Post<RequestRecord>(`lab-requests/${encodeURIComponent(r.uuid)}/void`, reason.trim() ? { reason } : {});
    const error = answerError(answer, "Failed to void the lab request");
    if (error || !answer.data) return error ?? "Failed to void the lab request";
    notifications.show({ color: "green", message: t("Lab request voided") });
    onChanged(answer.data);
    return null;
  };
  const writable = canWrite && !r.voidedAt;
  return (
    <Stack gap="sm" data-testid="lab-request-view">
      <Group justify="space-between" wrap="nowrap">
        <Stack gap={0}>
          <Title order={4}>
            {t("Request {{number}}", { number: r.requestNumber })}
          </Title>
          <Text size="xs" c="dimmed">
            {[r.patientName, r.practitionerName, formatDay(r.requestedAt, i18n.language)].filter(Boolean).join(" · ")}
          </Text>
        </Stack>
        <Group gap="xs">
          {r.urgent && <Badge color="orange">{t("Urgent")}</Badge>}
          {r.voidedAt && <Badge color="red">{t("Voided")}</Badge>}
        </Group>
      </Group>
      {r.voidedAt && (
        <Alert color="red" variant="light">
          {t("Voided on {{at}}", { at: formatDateTime(r.voidedAt, i18n.language) })}
          {r.voidReason ? ` · ${t("Void reason")}: ${r.voidReason}` : ""}
        </Alert>
      )}
      {r.clinicalInfo && (
        <Text size="sm" style={{ whiteSpace: "pre-wrap" }}>
          {t("Clinical information")}: {r.clinicalInfo}
        </Text>
      )}
      {byCategory(r.items ?? []).map((g) => (
        <Paper withBorder p="xs" key={g.category}>
          <Text size="sm" fw={600} mb={4}>
            {g.label}
          </Text>
          <Stack gap={6}>
            {g.items.map((i) => (
              <Group key={i.uuid} justify="space-between" wrap="nowrap" align="flex-start" data-testid="lab-item">
                <Stack gap={2} style={{ minWidth: 0, flex: 1 }}>
                  <Text size="sm" fw={500} data-testid="lab-item-name">
                    {i.name}
                  </Text>
                  {i.resultText !== undefined && (
                    <Text size="sm" style={{ whiteSpace: "pre-wrap" }} data-testid="lab-item-result">
                      {i.resultText}
                    </Text>
                  )}
                  {i.resultUpload && <ResultFile upload={i.resultUpload} />}
                </Stack>
                <Group gap="xs" wrap="nowrap">
                  <Badge variant="light" color={isPending(i) ? "yellow" : "green"}>
                    {t(isPending(i) ? "Pending" : "Result in")}
                  </Badge>
                  {writable && (
                    <Button size="xs" variant="light" onClick={() => setEntering(i)}>
                      {t(isPending(i) ? "Enter result" : "Change result")}
                    </Button>
                  )}
                </Group>
              </Group>
            ))}
          </Stack>
        </Paper>
      ))}
      <Group justify="space-between">
        <PrintButtons kind="labRequest" uuid={r.uuid} />
        {writable && (
          <Button size="xs" color="red" variant="light" onClick={() => setVoiding(true)}>
            {t("Void")}
          </Button>
        )}
      </Group>
      <ResultDialog
        item={entering}
        onClose={() => setEntering(null)}
        onSaved={(saved) => {
          setEntering(null);
          onChanged({ ...r, items: (r.items ?? []).map((i) => (i.uuid === saved.uuid ? saved : i)) });
        }}
      />
      <VoidDialog opened={voiding} onClose={() => setVoiding(false)} onVoid={voidIt} title="Void this lab request?" />
    </Stack>
  );
}

// A request read by its uuid, in a dialog.
export function LabRequestViewer({ uuid, canWrite, onClose, onChanged }: { uuid: string | null; canWrite: boolean; onClose: () => void; onChanged?: () => void }) {
  const { t } = useTranslation();
  const [state, setState] = useState<{ loading: boolean; error: string | null; request: RequestRecord | null }>({ loading: false, error: null, request: null });
  const read = (id: string) => {
    setState((s) => ({ ...s, loading: s.request?.uuid !== id }));
    void api.Get<RequestRecord>(`lab-requests/${encodeURIComponent(id)}`).then((answer) => {
      const error = answerError(answer, "Failed to load the lab request");
      setState(error || !answer.data ? { loading: false, error: error ?? "Failed to load the lab request", request: null } : { loading: false, error: null, request: answer.data });
    });
  };
  useEffect(() => {
    if (uuid) read(uuid);
    else setState({ loading: false, error: null, request: null });
  }, [uuid]);
  useEntityChange("lab_request", (_op, data) => {
    if (uuid && data.uuid === uuid) read(uuid);
  });
  return (
    <Modal opened={uuid !== null} onClose={onClose} size="xl" title={t("Lab request")} centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="lab-request-viewer">
      {state.loading ? (
        <Center py="xl">
          <Loader aria-label={t("Loading")} />
        </Center>
      ) : state.error ? (
        <Alert color="red">{t(state.error)}</Alert>
      ) : state.request ? (
        <LabRequestView
          request={state.request}
          canWrite={canWrite}
          onChanged={(request) => {
            setState({ loading: false, error: null, request });
            onChanged?.();
          }}
        />
      ) : null}
    </Modal>
  );
}

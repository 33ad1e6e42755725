import { ActionIcon, Alert, Badge, Button, Center, Group, Loader, Menu, Modal, Paper, Stack, Text } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { imageCache } from "../../images/cache";
import { formatDateTime } from "../../lib/format";
import { attachFile, readAsBase64 } from "./attach";
import { isPdf, kAcceptedFiles, type Attachment } from "./model";

// The files attached to a saved consultation: added from the page's own file input,
// opened from the station's image copy, deleted after a confirmation.
export function Attachments({ consultationUuid, readOnly }: { consultationUuid: string; readOnly: boolean }) {
  const { t, i18n } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [viewing, setViewing] = useState<Attachment | null>(null);
  const list = useServerList<Attachment[] | null>(
    () => api.Get(`consultation-attachments/by-consultation/${encodeURIComponent(consultationUuid)}`),
    [consultationUuid],
    "Failed to load the attachments",
  );
  const rows = list.data ?? [];

  const add = async (files: FileList | null) => {
    if (!files || files.length === 0) return;
    setBusy(true);
    try {
      for (const file of Array.from(files)) {
        let base64: string;
        try {
          base64 = await readAsBase64(file);
        } catch {
          notifications.show({ color: "red", message: t("The file could not be read") });
          continue;
        }
        const outcome = await attachFile(api, consultationUuid, { name: file.name, base64 });
        if (outcome.ok) notifications.show({ color: "green", message: t("File attached") });
        else notifications.show({ color: "red", message: t(outcome.error) });
      }
    } finally {
      setBusy(false);
      if (input.current) input.current.value = "";
      list.reload();
    }
  };

  const remove = (a: Attachment) =>
    modals.openConfirmModal({
      title: t("Delete attachment"),
      children: <Text size="sm">{t("Delete {{name}} from this consultation?", { name: a.label || a.upload.filename })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`consultation-attachments/${encodeURIComponent(a.uuid)}`);
        const error = answerError(answer, "Failed to delete the attachment");
        if (error) notifications.show({ color: "red", message: t(error) });
        else notifications.show({ color: "green", message: t("Attachment deleted") });
        list.reload();
      },
    });

  return (
    <Stack gap="xs" data-testid="attachments">
      <Group justify="space-between">
        <Text fw={600}>{t("Attachments")}</Text>
        {!readOnly && (
          <>
            <Button size="xs" variant="light" loading={busy} onClick={() => input.current?.click()}>
              {t("Attach a file")}
            </Button>
            <input
              ref={input}
              type="file"
              accept={kAcceptedFiles}
              multiple
              hidden
              data-testid="attachment-input"
              onChange={(e) => void add(e.currentTarget.files)}
            />
          </>
        )}
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No files attached" testId="attachments">
        {rows.map((a) => (
          <Paper withBorder p="xs" key={a.uuid} data-testid="attachment-row">
            <Group justify="space-between" wrap="nowrap">
              <Group gap="xs" wrap="nowrap" style={{ cursor: "pointer", minWidth: 0 }} onClick={() => setViewing(a)}>
                <Badge variant="light" color={isPdf(a) ? "red" : "blue"}>
                  {isPdf(a) ? "PDF" : t("Image")}
                </Badge>
                <Stack gap={0} style={{ minWidth: 0 }}>
                  <Text size="sm" fw={500} truncate data-testid="attachment-name">
                    {a.label || a.upload.filename}
                  </Text>
                  <Text size="xs" c="dimmed">
                    {formatDateTime(a.createdAt, i18n.language)}
                  </Text>
                </Stack>
              </Group>
              <Menu position="bottom-end">
                <Menu.Target>
                  <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: a.label || a.upload.filename })}>
                    ⋯
                  </ActionIcon>
                </Menu.Target>
                <Menu.Dropdown>
                  <Menu.Item onClick={() => setViewing(a)}>{t("Open")}</Menu.Item>
                  {!readOnly && (
                    <Menu.Item color="red" onClick={() => remove(a)}>
                      {t("Delete")}
                    </Menu.Item>
                  )}
                </Menu.Dropdown>
              </Menu>
            </Group>
          </Paper>
        ))}
      </ListState>
      <AttachmentViewer attachment={viewing} onClose={() => setViewing(null)} />
    </Stack>
  );
}

// One attachment shown from the station's copy, fetched from the clinic server when the
// station has none.
function AttachmentViewer({ attachment, onClose }: { attachment: Attachment | null; onClose: () => void }) {
  const { t } = useTranslation();
  const [state, setState] = useState<{ loading: boolean; url: string | null }>({ loading: false, url: null });
  const filename = attachment?.upload.filename;
  useEffect(() => {
    if (!filename) return;
    let live = true;
    setState({ loading: true, url: null });
    void imageCache()
      .imageURL(filename)
      .then((url) => live && setState({ loading: false, url }));
    return () => {
      live = false;
    };
  }, [filename]);
  const name = attachment ? attachment.label || attachment.upload.filename : "";
  return (
    <Modal opened={attachment !== null} onClose={onClose} title={name} size="xl" centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="attachment-viewer">
      {state.loading ? (
        <Center py="xl">
          <Loader aria-label={t("Loading")} />
        </Center>
      ) : !state.url ? (
        <Alert color="red" data-testid="attachment-viewer-error">
          {t("The file could not be opened")}
        </Alert>
      ) : attachment && isPdf(attachment) ? (
        <iframe title={name} src={state.url} style={{ width: "100%", height: "70vh", border: 0 }} data-testid="attachment-pdf" />
      ) : (
        <Center>
          <img src={state.url} alt={name} style={{ maxWidth: "100%", maxHeight: "70vh" }} data-testid="attachment-image" />
        </Center>
      )}
    </Modal>
  );
}

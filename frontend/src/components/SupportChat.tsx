import { Alert, Badge, Box, Button, CloseButton, FileButton, Group, Loader, Modal, Paper, ScrollArea, Stack, Text, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useRef, useState, type ClipboardEvent } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import type { support } from "../bridge/generated";
import { applySupportEvent, chatFromView, kEmptyChat, kOfflineWording, screenshotRefusal, sendErrorText, unreadCount, type ChatState } from "../lib/supportChat";
import { errorText } from "../lib/stores";
import { readAsBase64 } from "../pages/consultations/attach";
import { sendingText } from "../pages/logs/logs";
import { createStore } from "../state/store";

interface SupportState {
  open: boolean;
  prefill: string;
  chat: ChatState;
  loading: boolean;
  loadError: string;
}

export const supportStore = createStore<SupportState>({ open: false, prefill: "", chat: kEmptyChat, loading: false, loadError: "" });


async function markRead(): Promise<void> {
  try {
    await bridge.call("MarkSupportRead");
    supportStore.set((s) => ({
      chat: { ...s.chat, unseen: 0, conversation: s.chat.conversation ? { ...s.chat.conversation, clinicUnread: 0 } : null },
    }));
  } catch {
    // The badge stays until the next reading succeeds.
  }
}

// Reads the conversation again; `quiet` keeps what is shown when the reading fails (the
// header's badge asks without the chat open).
export async function loadSupportChat({ quiet = false } = {}): Promise<void> {
  if (!quiet) supportStore.set({ loading: true, loadError: "" });
  try {
    const view = await bridge.call<support.ChatView>("GetSupportChat");
    supportStore.set((s) => ({ chat: { ...chatFromView(view), unseen: 0 }, loading: false, loadError: s.open ? "" : s.loadError }));
    if (supportStore.get().open) await markRead();
  } catch (e) {
    if (!quiet) supportStore.set({ loading: false, loadError: errorText(e) });
  }
}

// What a "support:event" changes; the chat, mounted once with the window, listens.
function onSupportEvent(data: unknown): void {
  const event = data as support.Event;
  const { open } = supportStore.get();
  supportStore.set((s) => ({ chat: applySupportEvent(s.chat, event, s.open) }));
  if (event.type === "message" && open) void markRead();
  if (event.type === "sent" && open) void loadSupportChat({ quiet: true });
}

export function openSupportChat(prefill = ""): void {
  supportStore.set({ open: true, prefill });
  void loadSupportChat();
}

// The header's way into the chat, with the count of unread support messages.
export function SupportButton() {
  const { t } = useTranslation();
  const unread = supportStore.use((s) => unreadCount(s.chat));
  useEffect(() => {
    void loadSupportChat({ quiet: true });
  }, []);
  return (
    <Button size="compact-sm" variant="subtle" onClick={() => openSupportChat()} data-testid="support-button"
      rightSection={unread > 0 ? <Badge size="sm" color="red" circle data-testid="support-unread">{unread}</Badge> : undefined}>
      {t("Support")}
    </Button>
  );
}

function MessageRow({ message }: { message: support.Message }) {
  const { t } = useTranslation();
  const mine = message.senderSide === "clinic";
  return (
    <Group justify={mine ? "flex-end" : "flex-start"} data-testid="support-message" data-side={mine ? "clinic" : "support"}>
      <Paper p="xs" radius="md" maw="80%" bg={mine ? "blue.0" : "gray.1"}>
        <Text size="xs" c="dimmed" dir="auto">
          {mine ? t("You") : message.senderName || t("support")}
        </Text>
        {message.body && (
          <Text size="sm" dir="auto" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
            {message.body}
          </Text>
        )}
        {(message.attachments ?? []).map((a) => (
          <Text key={a.id} size="xs" c="dimmed" data-testid="support-attachment">
            {t("Screenshot attached")} ({Math.ceil(a.sizeBytes / 1024)} KB)
          </Text>
        ))}
      </Paper>
    </Group>
  );
}

function PendingRow({ item }: { item: support.OutboxItem }) {
  const { t } = useTranslation();
  const discard = async () => {
    try {
      await bridge.call("DiscardSupportMessage", item.id);
      supportStore.set((s) => ({ chat: { ...s.chat, pending: s.chat.pending.filter((p) => p.id !== item.id) } }));
    } catch (e) {
      notifications.show({ color: "red", message: errorText(e) });
    }
  };
  return (
    <Group justify="flex-end" data-testid="support-pending">
      <Paper p="xs" radius="md" maw="80%" withBorder style={{ borderStyle: "dashed" }}>
        <Text size="xs" c="dimmed">
          {t("Waiting to be sent")}
        </Text>
        <Text size="sm" dir="auto" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
          {item.body}
        </Text>
        {item.lastError && (
          <Text size="xs" c="red" dir="auto" data-testid="support-pending-error">
            {t(sendErrorText(item.lastError))}
          </Text>
        )}
        <Group justify="flex-end">
          <Button size="compact-xs" variant="subtle" color="red" onClick={() => void discard()}>
            {t("Discard")}
          </Button>
        </Group>
      </Paper>
    </Group>
  );
}

function LogsRequest() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const send = async () => {
    setBusy(true);
    setFailure("");
    try {
      const said = sendingText(await bridge.SendLogsToServer());
      await bridge.call("MarkSupportLogsSent");
      supportStore.set((s) => ({ chat: { ...s.chat, logsRequested: false } }));
      notifications.show({ color: "green", message: t(said.text, said.values) });
    } catch (e) {
      // The request stays open for another try.
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Alert color="blue" title={t("Support asked for this computer's logs")} data-testid="support-logs-request">
      <Stack gap="xs">
        <Group>
          <Button size="compact-sm" loading={busy} onClick={() => void send()}>
            {t("Send logs")}
          </Button>
        </Group>
        {failure && (
          <Text size="sm" c="red" dir="auto" data-testid="support-logs-error">
            {failure}
          </Text>
        )}
      </Stack>
    </Alert>
  );
}

// The conversation with support, opened from the frame's header or a failed start.
export function SupportChat() {
  const { t } = useTranslation();
  const { open, prefill, chat, loading, loadError } = supportStore.use((s) => s);
  const [draft, setDraft] = useState("");
  const [attached, setAttached] = useState<support.Attachment[]>([]);
  const [attaching, setAttaching] = useState(false);
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState("");
  const bottom = useRef<HTMLDivElement>(null);

  useEffect(() => bridge.on("support:event", onSupportEvent), []);

  useEffect(() => {
    if (open) {
      setDraft(prefill);
      setNotice("");
      setAttached([]);
    }
  }, [open, prefill]);
  // Once nothing waits any more (sent when the connection came back), neither does the
  // notice that said so.
  useEffect(() => {
    if (chat.pending.length === 0) setNotice((n) => (n === kOfflineWording ? "" : n));
  }, [chat.pending.length]);
  useEffect(() => {
    bottom.current?.scrollIntoView({ block: "end" });
  }, [chat.messages.length, chat.pending.length, open]);

  const close = () => supportStore.set({ open: false, prefill: "" });

  const attach = async (file: File | null) => {
    if (!file) return;
    setNotice("");
    const refusal = screenshotRefusal(file);
    if (refusal) {
      setNotice(refusal);
      return;
    }
    setAttaching(true);
    try {
      const attachment = await bridge.call<support.Attachment>("UploadSupportScreenshot", await readAsBase64(file));
      setAttached((a) => [...a, attachment]);
    } catch (e) {
      setNotice(errorText(e));
    } finally {
      setAttaching(false);
    }
  };
  const paste = (e: ClipboardEvent) => {
    const item = [...e.clipboardData.items].find((i) => i.kind === "file" && i.type.startsWith("image/"));
    const file = item?.getAsFile();
    if (!file) return;
    e.preventDefault();
    void attach(file);
  };
  const send = async () => {
    setSending(true);
    setNotice("");
    try {
      await bridge.call("SendSupportMessage", draft, attached.map((a) => a.id));
      setDraft("");
      setAttached([]);
    } catch (e) {
      const text = errorText(e);
      setNotice(sendErrorText(text));
      // Queued while offline: it is pending now, and the text box is free again.
      if (/offline/i.test(text)) {
        setDraft("");
        setAttached([]);
      }
    } finally {
      setSending(false);
    }
    await loadSupportChat({ quiet: true });
  };

  return (
    <Modal opened={open} onClose={close} title={t("Chat with support")} size="lg" centered>
      <Stack gap="sm" data-testid="support-chat">
        <Group gap="xs">
          <Badge variant="dot" color={chat.connected ? "green" : "gray"} data-testid="support-connection">
            {chat.connected ? t("Live") : t("Not live")}
          </Badge>
          {chat.closed && (
            <Text size="xs" c="dimmed">
              {t("This conversation is closed. A new message starts a new one.")}
            </Text>
          )}
        </Group>
        {chat.offline && !loading && (
          <Alert color="yellow" data-testid="support-offline">
            {t("Support can't be reached right now. Messages wait here and go out when the connection is back.")}
          </Alert>
        )}
        {chat.logsRequested && <LogsRequest />}
        <ScrollArea h="min(340px, 36vh)" type="auto" data-testid="support-conversation">
          <Stack gap="xs" p="xs">
            {loading && (
              <Group justify="center" data-testid="support-loading">
                <Loader size="sm" />
              </Group>
            )}
            {!loading && loadError && (
              <Alert color="red" data-testid="support-load-error" title={t("The conversation couldn't be loaded")}>
                <Stack gap="xs">
                  <Text size="sm" dir="auto">
                    {loadError}
                  </Text>
                  <Group>
                    <Button size="compact-sm" variant="default" onClick={() => void loadSupportChat()}>
                      {t("Try Again")}
                    </Button>
                  </Group>
                </Stack>
              </Alert>
            )}
            {!loading && !loadError && chat.messages.length === 0 && chat.pending.length === 0 && (
              <Text size="sm" c="dimmed" ta="center" data-testid="support-empty">
                {t("No messages yet. Write to support below.")}
              </Text>
            )}
            {chat.messages.map((m) => (
              <MessageRow key={m.id} message={m} />
            ))}
            {chat.pending.map((p) => (
              <PendingRow key={p.id} item={p} />
            ))}
            <div ref={bottom} />
          </Stack>
        </ScrollArea>
        {notice && (
          <Alert color="orange" withCloseButton onClose={() => setNotice("")} data-testid="support-notice">
            <Text size="sm" dir="auto">
              {t(notice)}
            </Text>
          </Alert>
        )}
        {attached.length > 0 && (
          <Group gap="xs">
            {attached.map((a) => (
              <Badge key={a.id} variant="light" data-testid="support-attached"
                rightSection={<CloseButton size="xs" aria-label={t("Remove")} onClick={() => setAttached((list) => list.filter((x) => x.id !== a.id))} />}>
                {t("Screenshot attached")}
              </Badge>
            ))}
          </Group>
        )}
        <Textarea
          value={draft}
          onChange={(e) => setDraft(e.currentTarget.value)}
          onPaste={paste}
          placeholder={t("Write to support")}
          aria-label={t("Write to support")}
          autosize
          minRows={2}
          maxRows={6}
          dir="auto"
        />
        <Group justify="space-between">
          <FileButton onChange={(f) => void attach(f)} accept="image/png,image/jpeg">
            {(props) => (
              <Button {...props} variant="default" loading={attaching} data-testid="support-attach">
                {t("Attach a screenshot")}
              </Button>
            )}
          </FileButton>
          <Box>
            <Button loading={sending} disabled={attaching || (!draft.trim() && attached.length === 0)} onClick={() => void send()}>
              {t("Send")}
            </Button>
          </Box>
        </Group>
      </Stack>
    </Modal>
  );
}

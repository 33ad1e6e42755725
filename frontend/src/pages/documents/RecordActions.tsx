import { Button, Group, Modal, Stack, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { outcomeText, printPrintout, savePrintout, type PrintKind } from "../../print";

// Print and save-as-PDF of an issued record through the print module.
export function PrintButtons({ kind, uuid, size = "xs" }: { kind: PrintKind; uuid: string; size?: string }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<"print" | "save" | null>(null);
  const run = async (what: "print" | "save") => {
    setBusy(what);
    try {
      const outcome = await (what === "print" ? printPrintout : savePrintout)(kind, uuid);
      notifications.show({ color: outcome.ok ? "green" : "red", message: outcomeText(outcome, what === "save", t) });
    } finally {
      setBusy(null);
    }
  };
  return (
    <Group gap="xs">
      <Button size={size} variant="light" loading={busy === "print"} disabled={busy !== null} onClick={() => void run("print")}>
        {t("Print")}
      </Button>
      <Button size={size} variant="light" loading={busy === "save"} disabled={busy !== null} onClick={() => void run("save")} data-testid={`${kind}-save-pdf`}>
        {t("Save as PDF")}
      </Button>
    </Group>
  );
}

// The void question: an optional reason, then the caller's call; its refusal stays shown.
export function VoidDialog({
  opened,
  onClose,
  onVoid,
  title,
}: {
  opened: boolean;
  onClose: () => void;
  onVoid: (reason: string) => Promise<string | null>;
  title: string;
}) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    setBusy(true);
    setError(null);
    const refused = await onVoid(reason);
    setBusy(false);
    if (refused) setError(refused);
    else {
      setReason("");
      onClose();
    }
  };
  return (
    <Modal opened={opened} onClose={onClose} title={t(title)} centered closeButtonProps={{ "aria-label": t("Close") }} data-testid="void-dialog">
      <Stack gap="sm">
        <Textarea label={t("Void reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} maxLength={500} autosize minRows={2} error={error ? t(error) : undefined} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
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

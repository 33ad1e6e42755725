import { Alert, Button, Group, Paper, Stack, Table, Text, Tooltip } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { formatDateTime } from "../../lib/format";
import { fieldLabel, kIdenticalText, keptText, recordKind, resolvePath, shownValue, type Resolution, type SyncConflict } from "./model";

// The refusal that means someone else decided first: the conflict is gone at the next read.
export const kAlreadyResolved = "this conflict was already resolved";

// A conflict's two copies field by field, or what the conflict says without a list.
export function ConflictDifferences({ conflict }: { conflict: Pick<SyncConflict, "entityType" | "keptSource" | "diff"> }) {
  const { t, i18n } = useTranslation();
  const { entityType, diff } = conflict;
  if (diff === null || diff === undefined) {
    return (
      <Text size="sm" c="dimmed" data-testid="conflict-kept">
        {t(keptText(conflict.keptSource))}
      </Text>
    );
  }
  if (diff.length === 0) {
    return (
      <Text size="sm" c="dimmed" data-testid="conflict-identical">
        {t(kIdenticalText)}
      </Text>
    );
  }
  const value = (field: string, text: string) => (
    // A value keeps its own direction inside a right-to-left table.
    <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext", whiteSpace: "pre-wrap" }}>
      {shownValue(entityType, field, text, t, i18n.language)}
    </Text>
  );
  return (
    <Table withTableBorder verticalSpacing={4} data-testid="conflict-diff">
      <Table.Thead>
        <Table.Tr>
          <Table.Th>{t("Field")}</Table.Th>
          <Table.Th>{t("This device")}</Table.Th>
          <Table.Th>{t("Cloud")}</Table.Th>
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {diff.map((d) => (
          <Table.Tr key={d.field} data-testid="conflict-diff-row" data-field={d.field}>
            <Table.Td>
              <Text size="sm" fw={500}>
                {t(fieldLabel(entityType, d.field))}
              </Text>
            </Table.Td>
            <Table.Td data-testid="conflict-local">{value(d.field, d.local)}</Table.Td>
            <Table.Td data-testid="conflict-cloud">{value(d.field, d.cloud)}</Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}

// Keep this device's copy or the cloud's. A refusal is shown beside the buttons and the
// conflict stays listed; one resolved meanwhile by someone else is said so and its buttons
// go, until the next read leaves it out.
export function ResolveButtons({ conflictUuid, onResolved }: { conflictUuid: string; onResolved: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<Resolution | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);

  const resolve = async (resolution: Resolution) => {
    setBusy(resolution);
    setRefusal(null);
    const answer = await api.Post(resolvePath(conflictUuid), { resolution });
    setBusy(null);
    const error = answerError(answer, "Failed to resolve the conflict");
    if (error) return setRefusal(error);
    notifications.show({ color: "green", message: t(answer.message || "Conflict resolved") });
    onResolved();
  };

  const gone = refusal === kAlreadyResolved;
  return (
    <Stack gap={4}>
      {!gone && (
        <Group gap="xs">
          <Button size="compact-sm" variant="light" loading={busy === "keep_mine"} disabled={busy !== null} onClick={() => void resolve("keep_mine")} data-testid="keep-mine">
            {t("Keep this device's copy")}
          </Button>
          <Button size="compact-sm" variant="light" color="teal" loading={busy === "keep_theirs"} disabled={busy !== null} onClick={() => void resolve("keep_theirs")} data-testid="keep-theirs">
            {t("Keep the cloud copy")}
          </Button>
        </Group>
      )}
      {refusal && (
        <Alert color={gone ? "gray" : "red"} p="xs" data-testid="resolve-refusal">
          <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext" }}>
            {t(refusal)}
          </Text>
        </Alert>
      )}
    </Stack>
  );
}

// One conflict of a record read whole (its differences came with it): which record, when
// it was met, the copies and the two choices.
export function ConflictCard({ conflict, onResolved }: { conflict: SyncConflict; onResolved: () => void }) {
  const { t, i18n } = useTranslation();
  return (
    <Paper withBorder p="sm" data-testid="conflict-card" data-entity-type={conflict.entityType}>
      <Stack gap="xs">
        <Group gap="xs">
          <Text size="sm" fw={600}>
            {recordKind(conflict.entityType, t)}
          </Text>
          <Text size="xs" c="dimmed">
            {formatDateTime(conflict.createdAt, i18n.language)}
          </Text>
        </Group>
        <ConflictDifferences conflict={conflict} />
        <ResolveButtons conflictUuid={conflict.uuid} onResolved={onResolved} />
      </Stack>
    </Paper>
  );
}

// The small mark of a row whose record has an open conflict.
export function ConflictMark({ flagged }: { flagged: boolean | undefined }) {
  const { t } = useTranslation();
  if (!flagged) return null;
  const text = t("Unresolved sync conflict");
  return (
    <Tooltip label={text} withinPortal>
      <Text span c="orange" fw={700} size="sm" aria-label={text} role="img" data-testid="conflict-mark">
        ⇄
      </Text>
    </Tooltip>
  );
}

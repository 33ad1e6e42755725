import { Paper, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { ConflictCard } from "./ConflictDetails";
import { conflictsQuery, kOverviewFailure, type SyncConflict } from "./model";

// The open conflicts of one record (for a patient, those of its consultations too), shown
// on the record while it is flagged. A decision reads the list and the record again, so
// the last one takes the part and the record's mark away.
export function RecordConflicts({ entityType, entityUuid, onResolved }: { entityType: string; entityUuid: string; onResolved: () => void }) {
  const { t } = useTranslation();
  const list = useServerList<{ conflicts: SyncConflict[] | null }>(
    () => api.Get("sync-conflicts", conflictsQuery(entityType, entityUuid)),
    [entityType, entityUuid],
    kOverviewFailure,
  );
  const conflicts = list.data?.conflicts ?? [];
  const resolved = () => {
    list.reload();
    onResolved();
  };
  return (
    <Paper withBorder p="sm" bg="var(--mantine-color-orange-light)" data-testid="record-conflicts">
      <Stack gap="xs">
        <Text fw={600}>{t("Sync Conflicts")}</Text>
        <ListState loading={list.loading} error={list.error} empty={conflicts.length === 0} emptyText="No open conflict on this record" testId="record-conflicts">
          {conflicts.map((c) => (
            <ConflictCard key={c.uuid} conflict={c} onResolved={resolved} />
          ))}
        </ListState>
      </Stack>
    </Paper>
  );
}

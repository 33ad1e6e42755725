import { Badge, Group, Paper, Stack, Switch, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { PrescriptionSheet } from "./PrescriptionSheet";
import { kMaxPerPage, listQuery, replaceSummary, type PrescriptionSummary } from "./model";

// The patient record's prescriptions, newest first; each opens over the record.
export function RecordPrescriptions({ patientUuid }: { patientUuid: string }) {
  const { t, i18n } = useTranslation();
  const [includeVoided, setIncludeVoided] = useState(false);
  const [opened, setOpened] = useState<string | null>(null);
  const list = useServerList<{ prescriptions: PrescriptionSummary[] | null } | null>(
    () => api.Get("prescriptions/list", listQuery({ patientUuid, includeVoided, perPage: kMaxPerPage })),
    [patientUuid, includeVoided],
    "Failed to load the prescriptions",
  );
  const [rows, setRows] = useState<PrescriptionSummary[]>([]);
  useEffect(() => setRows(list.data?.prescriptions ?? []), [list.data]);
  useEntityChange("prescription", (_op, data) => {
    if (data.patientUuid === undefined || data.patientUuid === patientUuid) list.reload();
  });

  return (
    <Stack gap="xs" data-testid="record-prescriptions">
      <Switch label={t("Show voided")} checked={includeVoided} onChange={(e) => setIncludeVoided(e.currentTarget.checked)} />
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No prescriptions yet" testId="record-prescriptions">
        {rows.map((r) => (
          <Paper withBorder p="xs" key={r.uuid} style={{ cursor: "pointer" }} onClick={() => setOpened(r.uuid)} data-testid="record-prescription-row">
            <Group justify="space-between" wrap="nowrap">
              <Stack gap={0}>
                <Text size="sm" fw={500}>
                  {formatDay(r.prescribedAt, i18n.language)}
                  {r.practitionerName ? ` · ${r.practitionerName}` : ""}
                </Text>
                <Text size="xs" c="dimmed">
                  <span dir="ltr">{r.ordonnanceNumber}</span> · {t("{{count}} drugs", { count: r.itemCount })}
                  {r.diagnosis ? ` · ${r.diagnosis}` : ""}
                </Text>
              </Stack>
              {r.isVoided && <Badge color="red">{t("Voided")}</Badge>}
            </Group>
          </Paper>
        ))}
      </ListState>
      <PrescriptionSheet uuid={opened} onClose={() => setOpened(null)} onChanged={(p) => setRows((r) => replaceSummary(r, p, includeVoided))} />
    </Stack>
  );
}

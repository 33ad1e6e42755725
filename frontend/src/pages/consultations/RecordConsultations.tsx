import { Badge, Group, Paper, Stack, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { ConsultationSheet } from "./ConsultationSheet";
import type { OpenRequest } from "./ConsultationEditor";
import { historyFilter, historyQuery, kPatientHistoryLimit, replaceEntry, type Consultation } from "./model";

// The patient record's consultations: the patient's whole history, each opening the editor.
export function RecordConsultations({ patientUuid }: { patientUuid: string }) {
  const { t, i18n } = useTranslation();
  const [opened, setOpened] = useState<OpenRequest | null>(null);
  const list = useServerList<Consultation[] | null>(
    () => api.Get("consultations/list", historyQuery(historyFilter({ patientUuid, limit: kPatientHistoryLimit }))),
    [patientUuid],
    "Failed to load the consultations",
  );
  const [rows, setRows] = useState<Consultation[]>([]);
  useEffect(() => setRows(list.data ?? []), [list.data]);
  useEntityChange("consultation", (_op, data) => {
    if (data.patientUuid === undefined || data.patientUuid === patientUuid) list.reload();
  });

  return (
    <Stack gap="xs" data-testid="record-consultations">
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No consultations yet" testId="record-consultations">
        {rows.map((c) => (
          <Paper
            withBorder
            p="xs"
            key={c.uuid}
            style={{ cursor: "pointer" }}
            onClick={() => setOpened({ uuid: c.uuid, patientName: c.patientName, patientPhotoFilename: c.patientPhotoFilename })}
            data-testid="record-consultation-row"
          >
            <Group justify="space-between" wrap="nowrap">
              <Stack gap={0}>
                <Text size="sm" fw={500}>
                  {formatDay(c.consultationDate, i18n.language)}
                  {c.practitionerName ? ` · ${c.practitionerName}` : ""}
                </Text>
                <Text size="xs" c="dimmed">
                  {[c.motif, c.diagnosis].filter(Boolean).join(" · ") || t("No motif recorded")}
                </Text>
              </Stack>
              {c.followUpDate && (
                <Badge variant="light" color="grape">
                  {t("Follow-up on {{day}}", { day: formatDay(c.followUpDate, i18n.language) })}
                </Badge>
              )}
            </Group>
          </Paper>
        ))}
      </ListState>
      <ConsultationSheet request={opened} onClose={() => setOpened(null)} onSaved={(saved) => setRows((r) => replaceEntry(r, saved))} />
    </Stack>
  );
}

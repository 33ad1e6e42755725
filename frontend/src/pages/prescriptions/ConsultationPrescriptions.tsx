import { Alert, Badge, Button, Group, Paper, Stack, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import type { Consultation } from "../consultations/model";
import { PrescriptionDetails } from "./PrescriptionDetails";
import { PrescriptionForm, type PrescriptionStart } from "./PrescriptionForm";
import { duplicateOf, readPrescription } from "./PrescriptionSheet";
import { listQuery, replaceSummary, type Prescription, type PrescriptionSummary } from "./model";

// The consultation editor's prescription place: the consultation's prescriptions, the one
// open, and the form of a new one (open at once for a consultation that can be written).
export function ConsultationPrescriptions({ consultation, readOnly }: { consultation: Consultation; readOnly: boolean }) {
  const { t } = useTranslation();
  const list = useServerList<{ prescriptions: PrescriptionSummary[] | null } | null>(
    () => api.Get("prescriptions/list", listQuery({ consultationUuid: consultation.uuid, includeVoided: true, perPage: 200 })),
    [consultation.uuid],
    "Failed to load the prescriptions",
  );
  const [rows, setRows] = useState<PrescriptionSummary[]>([]);
  useEffect(() => setRows(list.data?.prescriptions ?? []), [list.data]);
  useEntityChange("prescription", (_op, data) => {
    if (data.consultationUuid === undefined || data.consultationUuid === consultation.uuid) list.reload();
  });
  const [writing, setWriting] = useState<{ start?: PrescriptionStart; round: number } | null>(readOnly ? null : { round: 0 });
  const [open, setOpen] = useState<Prescription | null>(null);
  const [error, setError] = useState<string | null>(null);

  const show = (p: Prescription) => {
    setOpen(p);
    setRows((r) => replaceSummary(r, p));
  };
  const openRow = async (uuid: string) => {
    setError(null);
    const r = await readPrescription(uuid);
    if (r.ok) {
      setOpen(r.prescription);
      setWriting(null);
    } else setError(r.error);
  };

  return (
    <Stack gap="sm" data-testid="consultation-prescriptions">
      <Group justify="space-between">
        <Text size="sm" fw={600}>
          {t("Prescriptions of this consultation")}
        </Text>
        {!readOnly && !writing && (
          <Button size="xs" onClick={() => setWriting((w) => ({ round: (w?.round ?? 0) + 1 }))}>
            {t("New prescription")}
          </Button>
        )}
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No prescription for this consultation yet" testId="consultation-prescriptions">
        <Stack gap={4}>
          {rows.map((r) => (
            <Paper
              key={r.uuid}
              withBorder
              p={6}
              style={{ cursor: "pointer" }}
              onClick={() => void openRow(r.uuid)}
              data-testid="consultation-prescription-row"
              data-voided={r.isVoided ? "true" : "false"}
            >
              <Group justify="space-between">
                <Text size="sm" dir="ltr">
                  {r.ordonnanceNumber}
                </Text>
                <Group gap="xs">
                  <Text size="xs" c="dimmed">
                    {t("{{count}} drugs", { count: r.itemCount })}
                  </Text>
                  {r.isVoided && (
                    <Badge size="xs" color="red">
                      {t("Voided")}
                    </Badge>
                  )}
                </Group>
              </Group>
            </Paper>
          ))}
        </Stack>
      </ListState>
      {error && <Alert color="red">{t(error)}</Alert>}
      {writing ? (
        <PrescriptionForm
          key={writing.round}
          target={{ consultationUuid: consultation.uuid, patientUuid: consultation.patientUuid, practitionerUuid: consultation.practitionerUuid, diagnosis: consultation.diagnosis }}
          start={writing.start}
          onSaved={(p) => {
            setWriting(null);
            show(p);
          }}
          onCancel={rows.length > 0 ? () => setWriting(null) : undefined}
        />
      ) : (
        open && (
          <PrescriptionDetails
            prescription={open}
            readOnly={readOnly}
            onChanged={show}
            onDuplicate={(p) => setWriting((w) => ({ start: duplicateOf(p), round: (w?.round ?? 0) + 1 }))}
          />
        )
      )}
    </Stack>
  );
}

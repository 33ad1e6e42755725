import { Alert, Center, Drawer, Loader, Stack, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { PrescriptionDetails } from "./PrescriptionDetails";
import { PrescriptionForm, type PrescriptionStart } from "./PrescriptionForm";
import { lineFromItem, type Prescription } from "./model";

export async function readPrescription(uuid: string): Promise<{ ok: true; prescription: Prescription } | { ok: false; error: string }> {
  const answer = await api.Get<Prescription>(`prescriptions/${encodeURIComponent(uuid)}`);
  const error = answerError(answer, "Failed to retrieve the prescription");
  if (error || !answer.data) return { ok: false, error: error ?? "Failed to retrieve the prescription" };
  return { ok: true, prescription: answer.data };
}

// A new form holding an earlier prescription's lines, for the same consultation and patient.
export function duplicateOf(p: Prescription): PrescriptionStart {
  return {
    duplicatedFromUuid: p.uuid,
    items: (p.items ?? []).map(lineFromItem),
    diagnosis: p.diagnosis,
    notes: p.notes,
    overallDuration: p.overallDuration,
  };
}

type Shown = { loading: true } | { loading: false; error: string } | { loading: false; error: null; prescription: Prescription; duplicating: boolean };

// One prescription over the page that lists it (null `uuid` keeps it closed): read, print,
// void, or duplicate into a new form.
export function PrescriptionSheet({ uuid, onClose, onChanged }: { uuid: string | null; onClose: () => void; onChanged: (p: Prescription) => void }) {
  const { t } = useTranslation();
  // The assistant reads prescriptions; the server refuses their writes.
  const readOnly = sessionStore.use((s) => s.user?.role?.name) === "assistant";
  const [shown, setShown] = useState<Shown>({ loading: true });
  useEffect(() => {
    if (!uuid) return;
    let live = true;
    setShown({ loading: true });
    void readPrescription(uuid).then((r) => live && setShown(r.ok ? { loading: false, error: null, prescription: r.prescription, duplicating: false } : { loading: false, error: r.error }));
    return () => {
      live = false;
    };
  }, [uuid]);

  // Another station's void of the prescription shown reaches it here.
  useEntityChange("prescription", (_op, data) => {
    setShown((s) => (!s.loading && s.error === null && !s.duplicating && data.uuid === s.prescription.uuid ? { ...s, prescription: data as unknown as Prescription } : s));
  });

  const show = (p: Prescription) => {
    setShown({ loading: false, error: null, prescription: p, duplicating: false });
    onChanged(p);
  };

  return (
    <Drawer
      opened={uuid !== null}
      onClose={onClose}
      position="right"
      size="xl"
      title={t("Prescription")}
      closeButtonProps={{ "aria-label": t("Close") }}
      data-testid="prescription-sheet"
    >
      {shown.loading ? (
        <Center py="xl">
          <Loader aria-label={t("Loading")} />
        </Center>
      ) : shown.error !== null ? (
        <Alert color="red" data-testid="prescription-sheet-error">
          {t(shown.error)}
        </Alert>
      ) : shown.duplicating ? (
        <Stack gap="sm">
          <Text size="sm" c="dimmed" data-testid="duplicate-of">
            {t("A copy of prescription {{number}}", { number: shown.prescription.ordonnanceNumber })}
          </Text>
          <PrescriptionForm
            target={{ consultationUuid: shown.prescription.consultationUuid, patientUuid: shown.prescription.patientUuid }}
            start={duplicateOf(shown.prescription)}
            onSaved={show}
            onCancel={() => setShown({ ...shown, duplicating: false })}
          />
        </Stack>
      ) : (
        <PrescriptionDetails
          prescription={shown.prescription}
          readOnly={readOnly}
          onChanged={show}
          onDuplicate={() => setShown({ ...shown, duplicating: true })}
        />
      )}
    </Drawer>
  );
}

import { Alert, Button, Group, Loader, Modal, Select, SimpleGrid, Stack, Table, Text, Textarea } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type ApiAnswer } from "../../api/client";
import { DateTimeField, isLocalDateTime } from "../../components/DateTimeField";
import { answerError } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { displayName, type Patient } from "../patients/model";
import {
  appointmentBody,
  checkAppointment,
  checkSlotRequest,
  deskLabel,
  hourMinute,
  instantOfLocal,
  kVisitTypes,
  localOfInstant,
  slotCheckBody,
  type Appointment,
  type AppointmentRecord,
  type Problem,
  type SlotCheckAnswer,
  type SlotCheckRequest,
} from "./model";
import { practitionerOptions, usePractitioners } from "./practitioners";

// Asks the server which visits fall near a time; a failing check sends nothing.
export async function checkSlot(request: SlotCheckRequest): Promise<{ ok: true; answer: SlotCheckAnswer } | { ok: false; error: string }> {
  const problem = checkSlotRequest(request);
  if (problem) return { ok: false, error: problem.message };
  const answer = await api.Post<SlotCheckAnswer>("appointments/check-slot", slotCheckBody(request));
  const error = answerError(answer, "Failed to check the time");
  if (error || !answer.data) return { ok: false, error: error ?? "Failed to check the time" };
  return { ok: true, answer: answer.data };
}

// The visits a slot check found, as a warning.
export function SlotWarning({ check }: { check: SlotCheckAnswer }) {
  const { t } = useTranslation();
  const rows = check.appointments ?? [];
  return (
    <Alert color="yellow" title={t("This time is already taken")} data-testid="slot-warning">
      <Text size="sm" mb="xs">
        {t("{{count}} visits between {{from}} and {{to}}. Pick another time, or save anyway.", {
          count: check.count,
          from: hourMinute(check.windowStart),
          to: hourMinute(check.windowEnd),
        })}
      </Text>
      <Table fz="sm" withRowBorders={false}>
        <Table.Tbody>
          {rows.map((a) => (
            <Table.Tr key={a.uuid} data-testid="slot-collision">
              <Table.Td dir="ltr">{hourMinute(a.scheduledAt)}</Table.Td>
              <Table.Td>{a.patientName}</Table.Td>
              <Table.Td>{a.practitionerName ?? ""}</Table.Td>
              <Table.Td>{t(deskLabel(a.status))}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Alert>
  );
}

// A patient chosen from the clinic's list, searched on the server as the user types.
export function PatientPicker({
  value,
  onChange,
  initialLabel,
  error,
  label = "Patient",
}: {
  value: string | null;
  onChange: (uuid: string | null, patient: Patient | null) => void;
  initialLabel?: string;
  error?: string;
  label?: string;
}) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  // The chosen patient stays offered whatever the list answers; its label in the box is
  // not a search.
  const [chosen, setChosen] = useState<{ value: string; label: string } | null>(null);
  const query = chosen && typed === chosen.label ? "" : typed;
  const [search] = useDebouncedValue(query, 250);
  const list = useServerList<{ patients?: Patient[] | null }>(
    () => api.Get("patients/list", { search: search.trim(), page: 1, perPage: 20 }),
    [search],
    "Failed to load patients",
  );
  const patients = list.data?.patients ?? [];
  const data = useMemo(() => {
    const options = patients.map((p) => ({ value: p.uuid, label: [displayName(p), p.phoneNumber].filter(Boolean).join(" · ") }));
    const kept = chosen?.value === value ? chosen : value && initialLabel ? { value, label: initialLabel } : null;
    if (kept && !options.some((o) => o.value === kept.value)) options.unshift(kept);
    return options;
  }, [patients, value, initialLabel, chosen]);
  return (
    <Select
      label={t(label)}
      withAsterisk
      searchable
      placeholder={t("Search patient or phone...")}
      data={data}
      value={value}
      onChange={(v) => {
        setChosen(data.find((o) => o.value === v) ?? null);
        onChange(v, patients.find((p) => p.uuid === v) ?? null);
      }}
      searchValue={typed}
      onSearchChange={setTyped}
      filter={({ options }) => options}
      nothingFoundMessage={list.error ? t(list.error) : list.loading ? t("Loading") : t("No patient matches this search")}
      rightSection={list.loading ? <Loader size="xs" /> : undefined}
      error={error}
      comboboxProps={{ withinPortal: true }}
      data-testid="patient-picker"
    />
  );
}

type FormState = AppointmentRecord & { localTime?: string };

// Books or edits a visit. Before saving a booked time the slot is checked; visits found
// near it are shown and the user may still save.
export function AppointmentFormModal({
  opened,
  appointmentUuid,
  defaults,
  onClose,
  onSaved,
}: {
  opened: boolean;
  appointmentUuid?: string | null;
  defaults?: { localTime?: string; practitionerUuid?: string };
  onClose: () => void;
  onSaved: (saved: Appointment) => void;
}) {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [form, setForm] = useState<FormState>({});
  const [patientLabel, setPatientLabel] = useState<string | undefined>();
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [slot, setSlot] = useState<SlotCheckAnswer | null>(null);
  const [busy, setBusy] = useState(false);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (!opened) return;
    setProblem(null);
    setServerError(null);
    setSlot(null);
    setPatientLabel(undefined);
    if (!appointmentUuid) {
      setForm({ visitType: "consultation", localTime: defaults?.localTime, practitionerUuid: defaults?.practitionerUuid });
      return;
    }
    let live = true;
    setLoading(true);
    void api.Get<Appointment>(`appointments/${encodeURIComponent(appointmentUuid)}`).then((answer: ApiAnswer<Appointment>) => {
      if (!live) return;
      setLoading(false);
      const error = answerError(answer, "Failed to load the appointment");
      if (error || !answer.data) {
        setServerError(error ?? "Failed to load the appointment");
        return;
      }
      const a = answer.data;
      setPatientLabel(a.patientName);
      setForm({
        uuid: a.uuid,
        patientUuid: a.patientUuid,
        practitionerUuid: a.practitionerUuid,
        visitType: a.visitType,
        notes: a.notes ?? "",
        localTime: localOfInstant(a.scheduledAt),
      });
    });
    return () => {
      live = false;
    };
  }, [opened, appointmentUuid]);

  const set = (patch: Partial<FormState>) => {
    setForm((f) => ({ ...f, ...patch }));
    setSlot(null);
    setProblem(null);
  };

  const save = async (skipSlotCheck: boolean) => {
    if (form.localTime && !isLocalDateTime(form.localTime)) {
      setProblem({ field: "scheduledAt", message: "Enter a day and a time such as 16/12/2026 14:30" });
      return;
    }
    const record: AppointmentRecord = {
      uuid: form.uuid,
      patientUuid: form.patientUuid,
      practitionerUuid: form.practitionerUuid || undefined,
      scheduledAt: form.localTime ? instantOfLocal(form.localTime) : undefined,
      visitType: form.visitType,
      notes: form.notes,
    };
    const found = checkAppointment(record);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      if (record.scheduledAt && !skipSlotCheck) {
        const checked = await checkSlot({ practitionerUuid: record.practitionerUuid, scheduledAt: record.scheduledAt, excludeUuid: record.uuid });
        if (!checked.ok) {
          setServerError(checked.error);
          return;
        }
        if (checked.answer.count > 0) {
          setSlot(checked.answer);
          return;
        }
      }
      const answer = await api.Post<Appointment>("appointments/upsert", appointmentBody(record));
      const error = answerError(answer, "Failed to save appointment");
      if (error || !answer.data) {
        setServerError(error ?? "Failed to save appointment");
        return;
      }
      notifications.show({ color: "green", message: t(record.uuid ? "Appointment updated" : "Appointment booked") });
      onSaved(answer.data);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={opened} onClose={onClose} title={t(appointmentUuid ? "Edit appointment" : "New Appointment")} size="lg" centered data-testid="appointment-form">
      <Stack gap="sm">
        {loading ? (
          <Loader size="sm" aria-label={t("Loading")} />
        ) : (
          <>
            <PatientPicker
              value={form.patientUuid ?? null}
              initialLabel={patientLabel}
              onChange={(uuid) => set({ patientUuid: uuid ?? undefined })}
              error={problem?.field === "patientUuid" ? t(problem.message) : undefined}
            />
            <SimpleGrid cols={2}>
              <Select
                label={t("Doctor")}
                placeholder={t("Any doctor")}
                data={practitionerOptions(practitioners)}
                value={form.practitionerUuid ?? null}
                onChange={(v) => set({ practitionerUuid: v ?? undefined })}
                clearable
                comboboxProps={{ withinPortal: true }}
              />
              <Select
                label={t("Visit type")}
                data={kVisitTypes.map((v) => ({ value: v.value, label: t(v.label) }))}
                value={form.visitType ?? "consultation"}
                onChange={(v) => set({ visitType: v ?? "consultation" })}
                allowDeselect={false}
                comboboxProps={{ withinPortal: true }}
              />
            </SimpleGrid>
            <DateTimeField
              label={t("Date and time")}
              description={t("Leave empty for a visit without a booked time")}
              value={form.localTime ?? ""}
              onChange={(localTime) => set({ localTime })}
            />
            <Textarea label={t("Notes")} autosize minRows={2} value={form.notes ?? ""} onChange={(e) => set({ notes: e.currentTarget.value })} />
          </>
        )}
        {slot && <SlotWarning check={slot} />}
        {(problem || serverError) && (
          <Alert color="red" data-testid="appointment-form-error">
            {t(problem?.message ?? serverError ?? "")}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} disabled={loading} color={slot ? "orange" : undefined} onClick={() => void save(slot !== null)}>
            {t(slot ? "Save anyway" : "Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

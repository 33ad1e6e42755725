import { Alert, Button, Group, Modal, Select, SimpleGrid, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ActivityHistory } from "../../components/ActivityHistory";
import { DateTimeField, isLocalDateTime } from "../../components/DateTimeField";
import { answerError } from "../../components/ListState";
import { formatDateTime } from "../../lib/format";
import { checkSlot, PatientPicker, SlotWarning } from "../appointments/AppointmentForm";
import { instantOfLocal, kVisitTypes, type Problem, type SlotCheckAnswer } from "../appointments/model";
import { practitionerOptions, usePractitioners } from "../appointments/practitioners";
import { displayName, type Patient } from "../patients/model";
import { checkWaitlistEntry, kPeriods, kPriorities, recordOf, waitlistBody, type WaitlistEntry, type WaitlistRecord } from "./model";
import { DateField } from "../../components/DateField";

// Adds or edits an entry. The patient of an entry being edited is read from the server so
// the picker names them as the record does now.
export function WaitlistEntryForm({ entry, opened, onClose, onSaved }: { entry: WaitlistEntry | null; opened: boolean; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [form, setForm] = useState<WaitlistRecord>(recordOf(null));
  const [patientLabel, setPatientLabel] = useState<string | undefined>();
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!opened) return;
    setForm(recordOf(entry));
    setProblem(null);
    setServerError(null);
    setPatientLabel(entry?.patientName);
    if (!entry) return;
    let live = true;
    void api.Get<Patient>(`patients/${encodeURIComponent(entry.patientUuid)}`).then((answer) => {
      if (live && answer.status === 200 && answer.data) setPatientLabel(displayName(answer.data));
    });
    return () => {
      live = false;
    };
  }, [opened, entry?.uuid]);

  const set = (patch: Partial<WaitlistRecord>) => {
    setForm((f) => ({ ...f, ...patch }));
    setProblem(null);
  };

  const save = async () => {
    const found = checkWaitlistEntry(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      const answer = await api.Post<WaitlistEntry>("waitlist/upsert", waitlistBody(form));
      const error = answerError(answer, "Failed to save the waitlist entry");
      if (error) {
        setServerError(error);
        return;
      }
      notifications.show({ color: "green", message: t(answer.message || "Waitlist entry saved successfully") });
      onSaved();
    } finally {
      setBusy(false);
    }
  };

  const fieldError = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  return (
    <Modal opened={opened} onClose={onClose} title={t(entry ? "Edit waitlist entry" : "Add to waitlist")} size="lg" centered data-testid="waitlist-form">
      <Stack gap="sm">
        <PatientPicker
          value={form.patientUuid ?? null}
          initialLabel={patientLabel}
          onChange={(uuid) => set({ patientUuid: uuid ?? undefined })}
          error={fieldError("patientUuid")}
        />
        <SimpleGrid cols={2}>
          <Select
            label={t("Priority")}
            data={kPriorities.map((p) => ({ value: p.value, label: t(p.label) }))}
            value={form.priority ?? "routine"}
            onChange={(v) => set({ priority: v ?? "routine" })}
            allowDeselect={false}
            error={fieldError("priority")}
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
          <Select
            label={t("Doctor")}
            placeholder={t("Any doctor")}
            data={practitionerOptions(practitioners)}
            value={form.practitionerUuid || null}
            onChange={(v) => set({ practitionerUuid: v ?? "" })}
            clearable
            comboboxProps={{ withinPortal: true }}
          />
          <Select
            label={t("Preferred time of day")}
            data={kPeriods.map((p) => ({ value: p.value, label: t(p.label) }))}
            value={form.preferredPeriod ?? "any"}
            onChange={(v) => set({ preferredPeriod: v ?? "any" })}
            allowDeselect={false}
            error={fieldError("preferredPeriod")}
            comboboxProps={{ withinPortal: true }}
          />
          <DateField clearable label={t("Earliest date")} value={form.preferredFrom ?? ""} onChange={(v) => set({ preferredFrom: v })} error={fieldError("preferredFrom")} />
          <DateField clearable label={t("Latest date")} value={form.preferredTo ?? ""} onChange={(v) => set({ preferredTo: v })} error={fieldError("preferredTo")} />
        </SimpleGrid>
        <TextInput label={t("Reason")} value={form.reason ?? ""} onChange={(e) => set({ reason: e.currentTarget.value })} />
        <Textarea label={t("Notes")} autosize minRows={2} value={form.notes ?? ""} onChange={(e) => set({ notes: e.currentTarget.value })} />
        {(problem || serverError) && (
          <Alert color="red" data-testid="waitlist-form-error">
            {t(problem?.message ?? serverError ?? "")}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// Books an entry into an appointment: the time is checked against the doctor's other visits
// first (the same check as the appointment form), visits found there are shown and the user
// may still book; then the server makes the appointment and links it.
export function WaitlistBookingDialog({ entry, onClose, onBooked }: { entry: WaitlistEntry | null; onClose: () => void; onBooked: () => void }) {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [localTime, setLocalTime] = useState("");
  const [practitionerUuid, setPractitionerUuid] = useState<string | null>(null);
  const [visitType, setVisitType] = useState("consultation");
  const [notes, setNotes] = useState("");
  const [slot, setSlot] = useState<SlotCheckAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!entry) return;
    setLocalTime("");
    setPractitionerUuid(entry.practitionerUuid ?? null);
    setVisitType(entry.visitType || "consultation");
    setNotes(entry.reason ?? "");
    setSlot(null);
    setError(null);
  }, [entry?.uuid]);

  const changed = () => {
    setSlot(null);
    setError(null);
  };

  const book = async (anyway: boolean) => {
    if (!entry) return;
    setError(null);
    if (!localTime) {
      setError("A time is required");
      return;
    }
    if (!isLocalDateTime(localTime)) {
      setError("Enter a day and a time such as 16/12/2026 14:30");
      return;
    }
    const scheduledAt = instantOfLocal(localTime);
    setBusy(true);
    try {
      if (!anyway) {
        const checked = await checkSlot({ practitionerUuid: practitionerUuid ?? undefined, scheduledAt });
        if (!checked.ok) {
          setError(checked.error);
          return;
        }
        if (checked.answer.count > 0) {
          setSlot(checked.answer);
          return;
        }
      }
      const body: Record<string, unknown> = { uuid: entry.uuid, scheduledAt, visitType };
      if (practitionerUuid) body.practitionerUuid = practitionerUuid;
      if (notes.trim()) body.notes = notes.trim();
      const answer = await api.Post("waitlist/schedule", body);
      const refused = answerError(answer, "Failed to book the appointment");
      if (refused) {
        setError(refused);
        return;
      }
      notifications.show({ color: "green", message: t(answer.message || "Appointment booked successfully") });
      onBooked();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={entry !== null} onClose={onClose} title={t("Book an appointment")} size="lg" centered data-testid="waitlist-booking">
      {entry && (
        <Stack gap="sm">
          <Text fw={500} data-testid="booking-patient">
            {entry.patientName}
          </Text>
          <SimpleGrid cols={2}>
            <DateTimeField
              label={t("Date and time")}
              withAsterisk
              value={localTime}
              onChange={(value) => {
                setLocalTime(value);
                changed();
              }}
            />
            <Select
              label={t("Doctor")}
              placeholder={t("Any doctor")}
              data={practitionerOptions(practitioners)}
              value={practitionerUuid}
              onChange={(v) => {
                setPractitionerUuid(v);
                changed();
              }}
              clearable
              comboboxProps={{ withinPortal: true }}
            />
            <Select
              label={t("Visit type")}
              data={kVisitTypes.map((v) => ({ value: v.value, label: t(v.label) }))}
              value={visitType}
              onChange={(v) => setVisitType(v ?? "consultation")}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
            />
          </SimpleGrid>
          <Textarea label={t("Notes")} autosize minRows={2} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} />
          {slot && <SlotWarning check={slot} />}
          {error && (
            <Alert color="red" data-testid="waitlist-booking-error">
              {t(error)}
            </Alert>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("Cancel")}
            </Button>
            <Button loading={busy} color={slot ? "orange" : undefined} onClick={() => void book(slot !== null)}>
              {t(slot ? "Book anyway" : "Book")}
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

const kWaitlistFieldLabels: Record<string, string> = {
  status: "Status",
  priority: "Priority",
  visitType: "Visit type",
  reason: "Reason",
  preferredFrom: "Earliest date",
  preferredTo: "Latest date",
  preferredPeriod: "Preferred time of day",
  practitionerUuid: "Doctor",
  notes: "Notes",
};

export function WaitlistHistoryDialog({ entry, onClose }: { entry: WaitlistEntry | null; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  return (
    <Modal opened={entry !== null} onClose={onClose} title={t("History")} size="lg" centered data-testid="waitlist-history">
      {entry && (
        <Stack gap="sm">
          <Text fw={500}>{entry.patientName}</Text>
          <Text size="xs" c="dimmed">
            {t("Added on {{date}}", { date: formatDateTime(entry.createdAt, i18n.language) })}
          </Text>
          <ActivityHistory entityType="waitlist" entityUuid={entry.uuid} fieldLabels={kWaitlistFieldLabels} />
        </Stack>
      )}
    </Modal>
  );
}

import { Alert, Badge, Button, Center, Divider, Group, Loader, Paper, SimpleGrid, Stack, Tabs, Text, Textarea, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError } from "../../components/ListState";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { Attachments } from "./Attachments";
import { LeaveGuard } from "./leave";
import {
  afterRemoteChange,
  afterSave,
  canCompleteVisit,
  changedFields,
  editorFor,
  localDay,
  saveConsultation,
  type Consultation,
  type ConsultationTarget,
  type EditorState,
  type FormField,
  kVitalNumbers,
  kVitalRules,
  vitalNumber,
  vitalText,
} from "./model";
import { NumberField } from "../../components/NumberField";
import { kConsultationSlots } from "./slots";
import { DateField } from "../../components/DateField";
import { PatientAllergies } from "./PatientAllergies";

// What to open: a stored consultation by `uuid`; else the consultation of the visit
// `appointmentUuid`, or a new one for it; else a new one for `patientUuid`.
export interface OpenRequest extends ConsultationTarget {
  patientName?: string;
  patientPhotoFilename?: string;
}

export const openKey = (r: OpenRequest) => r.uuid || `visit:${r.appointmentUuid ?? ""}:${r.patientUuid ?? ""}`;

// The assistant reads consultations; the server refuses their writes.
export function useConsultationReadOnly(): boolean {
  return sessionStore.use((s) => s.user?.role?.name) === "assistant";
}

type Loaded = { loading: true } | { loading: false; error: string } | { loading: false; error: null; state: EditorState };

async function load(request: OpenRequest): Promise<Loaded> {
  const today = localDay();
  if (request.uuid) {
    const answer = await api.Get<Consultation>(`consultations/${encodeURIComponent(request.uuid)}`);
    const error = answerError(answer, "Failed to retrieve the consultation");
    if (error || !answer.data) return { loading: false, error: error ?? "Failed to retrieve the consultation" };
    return { loading: false, error: null, state: editorFor(answer.data, {}, today) };
  }
  if (request.appointmentUuid) {
    const answer = await api.Get<Consultation>(`consultations/by-appointment/${encodeURIComponent(request.appointmentUuid)}`);
    if (answer.status === 200 && answer.data) return { loading: false, error: null, state: editorFor(answer.data, {}, today) };
    // The visit has no consultation yet: a new one opens for it.
    const none = answer.status === 404 && (answer.error ?? "").toLowerCase() === "not found";
    if (!none) return { loading: false, error: answerError(answer, "Failed to retrieve the consultation") ?? "Failed to retrieve the consultation" };
  }
  return { loading: false, error: null, state: editorFor(null, request, today) };
}

const kVitals: [FormField, string, string][] = [
  ["weight", "Weight", "kg"],
  ["height", "Height", "cm"],
  ["bloodPressure", "Blood pressure", "mmHg"],
  ["temperature", "Temperature", "°C"],
];
const kNotes: [FormField, string, number][] = [
  ["motif", "Motif", 2],
  ["examNotes", "Examination notes", 3],
  ["diagnosis", "Diagnosis", 2],
  ["plan", "Plan", 3],
];
const kStatusLabels: Record<string, string> = {
  scheduled: "Waiting",
  arrived: "Checked In",
  in_consultation: "In Consultation",
  done: "Completed",
  no_show: "No Show",
  cancelled: "Cancelled",
};

export function ConsultationEditor({
  request,
  readOnly,
  onSaved,
  onDirtyChange,
}: {
  request: OpenRequest;
  readOnly: boolean;
  onSaved?: (saved: Consultation) => void;
  onDirtyChange?: (dirty: boolean) => void;
}) {
  const { t, i18n } = useTranslation();
  const [loaded, setLoaded] = useState<Loaded>({ loading: true });
  const [busy, setBusy] = useState<"save" | "complete" | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The last save stands but its visit got no payment; saving again prepares it again.
  const [warning, setWarning] = useState<string | null>(null);

  // The uuid of the consultation shown: a host that learns it from a save does not make
  // the editor read it again.
  const shown = useRef<string | null>(null);
  useEffect(() => {
    if (request.uuid && shown.current === request.uuid) return;
    let live = true;
    setLoaded({ loading: true });
    setError(null);
    setWarning(null);
    void load(request).then((l) => live && setLoaded(l));
    return () => {
      live = false;
    };
  }, [openKey(request)]);

  const state = !loaded.loading && loaded.error === null ? loaded.state : null;
  shown.current = state?.open?.uuid ?? null;
  const dirty = state ? changedFields(state.start, state.form).length > 0 && !readOnly : false;
  useEffect(() => onDirtyChange?.(dirty), [dirty]);
  useEffect(() => () => onDirtyChange?.(false), []);

  const setState = (fn: (s: EditorState) => EditorState) =>
    setLoaded((l) => (!l.loading && l.error === null ? { ...l, state: fn(l.state) } : l));

  useEntityChange("consultation", (op, data) => {
    if (op === "upsert" && typeof data.uuid === "string") setState((s) => afterRemoteChange(s, data as unknown as Consultation));
  });

  if (loaded.loading) {
    return (
      <Center py="xl" data-testid="consultation-loading">
        <Loader aria-label={t("Loading")} />
      </Center>
    );
  }
  if (loaded.error !== null) {
    return (
      <Alert color="red" data-testid="consultation-load-error">
        {t(loaded.error)}
      </Alert>
    );
  }
  const s = loaded.state;
  if (readOnly && !s.open) {
    return (
      <Alert color="gray" data-testid="consultation-none">
        {t("No consultation recorded for this visit yet")}
      </Alert>
    );
  }

  const set = (field: FormField, value: string) => setState((st) => ({ ...st, form: { ...st.form, [field]: value } }));
  const input = (field: FormField) => ({
    value: s.form[field],
    onChange: (e: { currentTarget: { value: string } }) => set(field, e.currentTarget.value),
    readOnly,
  });

  const save = async (complete: boolean) => {
    setBusy(complete ? "complete" : "save");
    setError(null);
    try {
      const outcome = await saveConsultation(api, s.target, s.form, complete, i18n.language);
      if (!outcome.ok) {
        setError(outcome.error);
        return;
      }
      setState((st) => afterSave(st, outcome.saved));
      setWarning(outcome.warning ?? null);
      if (!outcome.warning) {
        notifications.show({ color: "green", message: t(complete ? "Consultation saved and visit completed" : "Consultation saved") });
      }
      onSaved?.(outcome.saved);
    } finally {
      setBusy(null);
    }
  };

  const open = s.open;
  const name = open?.patientName || request.patientName || "";
  const status = open?.appointmentStatus;

  return (
    <Stack gap="sm" data-testid="consultation-editor">
      <LeaveGuard dirty={dirty} />
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap">
          <PersonAvatar name={name} filename={open?.patientPhotoFilename || request.patientPhotoFilename} />
          <Stack gap={0}>
            <Title order={4} data-testid="consultation-patient">
              {name}
            </Title>
            <Text size="xs" c="dimmed">
              {open
                ? [formatDay(open.consultationDate, i18n.language), open.practitionerName].filter(Boolean).join(" · ")
                : t("New consultation")}
            </Text>
            <PatientAllergies patientUuid={open?.patientUuid || request.patientUuid} />
          </Stack>
        </Group>
        <Group gap="xs">
          {status && (
            <Badge variant="light" data-testid="consultation-visit-status">
              {t(kStatusLabels[status] ?? status)}
            </Badge>
          )}
          {readOnly && <Badge color="gray">{t("Read only")}</Badge>}
          {dirty && (
            <Badge color="orange" data-testid="consultation-dirty">
              {t("Unsaved changes")}
            </Badge>
          )}
        </Group>
      </Group>

      <SimpleGrid cols={2}>
        <DateField label={t("Consultation date")} value={s.form.consultationDate} onChange={(v) => set("consultationDate", v)} readOnly={readOnly} />
        <DateField label={t("Follow-up date")} clearable={!readOnly} value={s.form.followUpDate} onChange={(v) => set("followUpDate", v)} readOnly={readOnly} />
      </SimpleGrid>
      <Divider label={t("Vital signs")} labelPosition="left" />
      <SimpleGrid cols={4}>
        {kVitals.map(([field, label, unit]) => {
          const unitMark = <Text size="xs" c="dimmed" dir="ltr">{unit}</Text>;
          return (kVitalNumbers as readonly string[]).includes(field) ? (
            <NumberField
              key={field}
              label={t(label)}
              rightSection={unitMark}
              rightSectionWidth={48}
              decimals={kVitalRules.decimals}
              min={kVitalRules.min}
              value={vitalNumber(s.form[field])}
              onChange={(value, typed) => set(field, vitalText(value, typed))}
              readOnly={readOnly}
              data-testid={`consultation-${field}`}
            />
          ) : (
            <TextInput key={field} label={t(label)} rightSection={unitMark} rightSectionWidth={48} dir="ltr" {...input(field)} />
          );
        })}
      </SimpleGrid>
      {kNotes.map(([field, label, rows]) => (
        <Textarea key={field} label={t(label)} autosize minRows={rows} {...input(field)} />
      ))}

      {error && (
        <Alert color="red" data-testid="consultation-error">
          {t(error)}
        </Alert>
      )}
      {warning && !error && (
        <Alert color="yellow" data-testid="consultation-warning">
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm">{t(warning)}</Text>
            {!readOnly && (
              <Button size="compact-sm" variant="light" color="yellow" loading={busy === "save"} disabled={busy !== null} onClick={() => void save(false)} data-testid="consultation-warning-retry">
                {t("Save again")}
              </Button>
            )}
          </Group>
        </Alert>
      )}
      {!readOnly && (
        <Group justify="space-between">
          <Text size="xs" c="dimmed">
            {open ? t("A consultation stays editable after it is saved.") : ""}
          </Text>
          <Group gap="xs">
            {canCompleteVisit(open, s.target) && (
              <Button variant="light" color="green" loading={busy === "complete"} disabled={busy !== null} onClick={() => void save(true)}>
                {t("Save and complete visit")}
              </Button>
            )}
            <Button loading={busy === "save"} disabled={busy !== null} onClick={() => void save(false)}>
              {t("Save")}
            </Button>
          </Group>
        </Group>
      )}

      {open ? (
        <Paper withBorder p="sm">
          <Attachments consultationUuid={open.uuid} readOnly={readOnly} />
        </Paper>
      ) : (
        <Text size="xs" c="dimmed">
          {t("Save the consultation to attach files.")}
        </Text>
      )}
      {open && kConsultationSlots.length > 0 && (
        <Tabs defaultValue={kConsultationSlots[0].key}>
          <Tabs.List>
            {kConsultationSlots.map((slot) => (
              <Tabs.Tab key={slot.key} value={slot.key}>
                {t(slot.label)}
              </Tabs.Tab>
            ))}
          </Tabs.List>
          {kConsultationSlots.map((slot) => (
            <Tabs.Panel key={slot.key} value={slot.key} pt="sm">
              {slot.render(open, readOnly)}
            </Tabs.Panel>
          ))}
        </Tabs>
      )}
    </Stack>
  );
}

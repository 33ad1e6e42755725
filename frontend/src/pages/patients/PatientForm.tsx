import { Alert, Anchor, Button, Checkbox, Divider, Group, Modal, MultiSelect, Select, SimpleGrid, Stack, Table, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import {
  ageOn,
  checkPatient,
  displayName,
  duplicateQuery,
  kBloodTypes,
  kBuildings,
  kGuardianRelations,
  kHolderRelations,
  kInsuranceTypes,
  kLanguages,
  kPatientFields,
  kSexes,
  patientBody,
  type DuplicateCandidate,
  type Patient,
  type PatientForm,
  type Problem,
} from "./model";
import { PatientSheet } from "./PatientSheet";
import { NumberField } from "../../components/NumberField";
import { DateField } from "../../components/DateField";

const kLanguageLabels: Record<string, string> = {
  français: "French",
  english: "English",
  español: "Spanish",
  arabic: "Arabic",
  russian: "Russian",
  german: "German",
  italian: "Italian",
  chinese: "Chinese",
};
const kValueLabels: Record<string, string> = {
  none: "No insurance",
  cnas: "CNAS",
  casnos: "CASNOS",
  self: "Self",
  spouse: "Spouse",
  child: "Child",
  parent: "Parent",
  other: "Other",
  legal_guardian: "Legal guardian",
};

// The form's starting values: the stored patient's fields, or nothing at all for a new one
// (so that untouched fields are never sent).
function startingValues(patient: Patient | null): PatientForm {
  if (!patient) return {};
  const out: PatientForm = {};
  for (const key of kPatientFields) {
    const v = patient[key];
    if (v !== undefined && v !== null) (out as Record<string, unknown>)[key] = v;
  }
  return out;
}

// Creates or edits a patient. A new patient with a first name is first compared with the
// clinic's patients; the candidates are shown and the user may still save.
export function PatientFormModal({
  patient,
  opened,
  onClose,
  onSaved,
}: {
  patient: Patient | null;
  opened: boolean;
  onClose: () => void;
  onSaved: (saved: Patient) => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<PatientForm>({});
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [candidates, setCandidates] = useState<DuplicateCandidate[] | null>(null);
  const [duplicateCheckFailed, setDuplicateCheckFailed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sheet, setSheet] = useState<string | null>(null);

  useEffect(() => {
    if (!opened) return;
    setForm(startingValues(patient));
    setProblem(null);
    setServerError(null);
    setCandidates(null);
    setDuplicateCheckFailed(null);
  }, [opened, patient?.uuid]);

  const set = <K extends keyof PatientForm>(key: K, value: PatientForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setCandidates(null);
    setDuplicateCheckFailed(null);
    if (problem?.field === key) setProblem(null);
  };
  const text = (key: keyof PatientForm) => ({
    value: (form[key] as string | undefined) ?? "",
    onChange: (e: { currentTarget: { value: string } }) => set(key, e.currentTarget.value as never),
    error: problem?.field === key ? t(problem.message) : undefined,
  });
  const choice = (key: keyof PatientForm, values: readonly { value: string; label: string }[]) => ({
    data: values.map((v) => ({ value: v.value, label: t(v.label) })),
    value: (form[key] as string | undefined) || null,
    // A choice cleared is an empty text, which the save sends so the server clears it.
    onChange: (v: string | null) => set(key, (v ?? "") as never),
    error: problem?.field === key ? t(problem.message) : undefined,
    clearable: true,
    comboboxProps: { withinPortal: true },
  });
  const listed = (values: readonly string[]) => values.map((v) => ({ value: v, label: kValueLabels[v] ?? v }));

  const save = async (skipDuplicateCheck: boolean) => {
    const found = checkPatient(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      const isNew = !form.uuid;
      const query = isNew && !skipDuplicateCheck ? duplicateQuery(form) : null;
      if (query) {
        const answer = await api.Post<{ candidates?: DuplicateCandidate[] | null }>("patients/check-duplicates", query);
        const error = answerError(answer, "Failed to check for duplicates");
        if (error) {
          setDuplicateCheckFailed(error);
          return;
        }
        const list = answer.data?.candidates ?? [];
        if (list.length > 0) {
          setCandidates(list);
          return;
        }
      }
      const answer = await api.Post<Patient>("patients/upsert", patientBody(form));
      const error = answerError(answer, "Failed to save the patient");
      if (error || !answer.data) {
        setServerError(error ?? "Failed to save the patient");
        return;
      }
      notifications.show({ color: "green", message: t(isNew ? "Patient created" : "Patient updated") });
      onSaved(answer.data);
    } finally {
      setBusy(false);
    }
  };

  const warned = candidates !== null || duplicateCheckFailed !== null;

  return (
    <Modal
      opened={opened}
      onClose={onClose}
      title={t(patient ? "Edit patient" : "New Patient")}
      size="xl"
      centered
      // Escape over the candidate's sheet closes the sheet alone.
      closeOnEscape={sheet === null}
      data-testid="patient-form"
    >
      <Stack gap="sm">
        <Divider label={t("Identity")} labelPosition="left" />
        <SimpleGrid cols={3}>
          <TextInput label={t("First name")} withAsterisk {...text("firstName")} />
          <TextInput label={t("Last name")} {...text("lastName")} />
          <DateField
            label={t("Date of birth")}
            clearable
            value={form.dateOfBirth}
            onChange={(v) => set("dateOfBirth", v)}
            // The age as soon as the day is typed, as the record will count it.
            description={ageOn(form.dateOfBirth, new Date()) !== null ? t("{{count}} years", { count: ageOn(form.dateOfBirth, new Date()) ?? 0 }) : undefined}
            error={problem?.field === "dateOfBirth" ? t(problem.message) : undefined}
          />
          <NumberField
            label={t("Age")}
            min={0}
            max={130}
            decimals={0}
            value={form.age ?? ""}
            onChange={(v) => set("age", typeof v === "number" ? v : undefined)}
            error={problem?.field === "age" ? t(problem.message) : undefined}
          />
          <Select label={t("Sex")} {...choice("sex", kSexes)} />
          <TextInput label={t("National ID")} {...text("nationalId")} />
        </SimpleGrid>
        <Divider label={t("Contact")} labelPosition="left" />
        <SimpleGrid cols={3}>
          <TextInput label={t("Phone")} dir="ltr" {...text("phoneNumber")} />
          <TextInput label={t("Email")} dir="ltr" {...text("email")} />
          <Select label={t("Building")} {...choice("building", kBuildings)} />
        </SimpleGrid>
        <TextInput label={t("Address")} {...text("address")} />
        <SimpleGrid cols={2}>
          <MultiSelect
            label={t("Languages")}
            data={kLanguages.map((l) => ({ value: l, label: t(kLanguageLabels[l]) }))}
            value={form.languages ?? []}
            onChange={(v) => set("languages", v)}
            error={problem?.field === "languages" ? t(problem.message) : undefined}
            comboboxProps={{ withinPortal: true }}
          />
          <Select label={t("Blood type")} {...choice("bloodType", kBloodTypes.map((b) => ({ value: b, label: b })))} />
        </SimpleGrid>
        <Divider label={t("Insurance")} labelPosition="left" />
        <SimpleGrid cols={3}>
          <Select label={t("Insurance type")} {...choice("insuranceType", listed(kInsuranceTypes))} />
          <TextInput label={t("Insurance number")} {...text("insuranceNumber")} />
          <TextInput label={t("Insurance holder")} {...text("insuranceHolderName")} />
          <Select label={t("Holder's relation")} {...choice("insuranceHolderRelation", listed(kHolderRelations))} />
          <TextInput label={t("Mutuelle")} {...text("mutuelleName")} />
          <TextInput label={t("Mutuelle number")} {...text("mutuelleNumber")} />
        </SimpleGrid>
        <Divider label={t("Guardian and consent")} labelPosition="left" />
        <SimpleGrid cols={3}>
          <TextInput label={t("Guardian name")} {...text("guardianName")} />
          <TextInput label={t("Guardian phone")} dir="ltr" {...text("guardianPhone")} />
          <Select label={t("Guardian relation")} {...choice("guardianRelation", listed(kGuardianRelations))} />
          <TextInput label={t("Relation")} {...text("relation")} />
          <DateField label={t("Consent date")} clearable value={form.consentDate} onChange={(v) => set("consentDate", v)} error={problem?.field === "consentDate" ? t(problem.message) : undefined} />
          <Checkbox
            mt="lg"
            label={t("Consent on file")}
            checked={form.consentOnFile ?? false}
            onChange={(e) => set("consentOnFile", e.currentTarget.checked)}
          />
        </SimpleGrid>
        <Textarea label={t("Notes")} autosize minRows={2} {...text("notes")} />
        {patient && (
          <Checkbox label={t("Active")} checked={form.isActive ?? true} onChange={(e) => set("isActive", e.currentTarget.checked)} />
        )}

        {problem && (
          <Alert color="red" data-testid="patient-form-error">
            {t(problem.message)}
          </Alert>
        )}
        {serverError && (
          <Alert color="red" data-testid="patient-form-error">
            {t(serverError)}
          </Alert>
        )}
        {duplicateCheckFailed && (
          <Alert color="orange" data-testid="duplicate-check-failed">
            {t("The duplicate check failed: {{error}}", { error: t(duplicateCheckFailed) })}
          </Alert>
        )}
        {candidates && (
          // At the foot of a long form, the candidates are brought into view when they come.
          <Alert ref={(el) => el?.scrollIntoView({ block: "nearest" })} color="yellow" title={t("Possible duplicates")} data-testid="duplicate-warning">
            <Text size="sm" mb="xs">
              {t("These patients look like the one you are adding. Open one to check, or save anyway.")}
            </Text>
            <Table fz="sm" withRowBorders={false}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("Patient")}</Table.Th>
                  <Table.Th>{t("Matches on")}</Table.Th>
                  <Table.Th>UUID</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {candidates.map((c) => (
                  <Table.Tr key={c.uuid} data-testid="duplicate-candidate">
                    <Table.Td>
                      <Anchor component="button" type="button" onClick={() => setSheet(c.uuid)}>
                        {displayName(c)}
                      </Anchor>
                    </Table.Td>
                    <Table.Td>{c.matchReasons.map((r) => t(r)).join(" · ")}</Table.Td>
                    <Table.Td>
                      <Text size="xs" ff="monospace" dir="ltr">
                        {c.uuid}
                      </Text>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} onClick={() => void save(warned)} color={warned ? "orange" : undefined}>
            {t(warned ? "Save anyway" : "Save")}
          </Button>
        </Group>
      </Stack>
      <PatientSheet uuid={sheet} onClose={() => setSheet(null)} />
    </Modal>
  );
}

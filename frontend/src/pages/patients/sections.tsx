// The child sections of the patient record, each a ChildSection with its fields.
import { Autocomplete, Badge, Select, Text, TextInput } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { useServerList } from "../../components/useServerList";
import { formatDay } from "../../lib/format";
import { createLatest } from "../../lib/latest";
import { ChildSection, StatusBadge, type BeforeSave, type Row } from "./ChildSection";
import { label, options } from "./labels";
import {
  kConditionStatuses,
  kHistoryTypes,
  kInjectionSites,
  kMedicationStatuses,
  kSeverities,
  kVaccineRoutes,
  sortAllergies,
  type Patient,
} from "./model";

const kSeverityColors = { severe: "red", moderate: "orange", mild: "yellow", unknown: "gray" };
const kConditionColors = { active: "orange", chronic: "grape", resolved: "green" };
const kMedicationColors = { active: "green", completed: "blue", stopped: "gray" };

interface SectionProps {
  patient: Patient;
  onChanged: () => void;
}

const rowsOf = (list: unknown): Row[] => (Array.isArray(list) ? (list as Row[]) : []);

function Line({ main, sub }: { main: unknown; sub?: (string | undefined | null | false)[] }) {
  const rest = (sub ?? []).filter(Boolean).join(" · ");
  return (
    <>
      <Text size="sm" fw={500}>
        {String(main ?? "")}
      </Text>
      {rest && (
        <Text size="xs" c="dimmed">
          {rest}
        </Text>
      )}
    </>
  );
}

export function AllergiesSection({ patient, onChanged }: SectionProps) {
  const { t } = useTranslation();
  const classes = useServerList<{ uuid: string; name: string }[]>(() => api.Get("drugs/interaction-classes"), [], "Failed to load the drug classes");
  const classList = classes.data ?? [];
  const className = (uuid: unknown) => classList.find((c) => c.uuid === uuid)?.name;
  return (
    <ChildSection
      kind="allergies"
      patientUuid={patient.uuid}
      title="Allergies"
      addLabel="Add allergy"
      emptyText="No known allergies"
      rows={sortAllergies(rowsOf(patient.allergies) as { severity?: string; allergen?: string }[]) as Row[]}
      canDelete
      onChanged={onChanged}
      describe={(r) => <Line main={r.allergen} sub={[r.reaction as string, className(r.interactionClassUuid), r.notes as string]} />}
      badges={(r) => <StatusBadge value={r.severity} colors={kSeverityColors} />}
      fields={[
        {
          name: "allergen",
          label: "Allergen",
          kind: "text",
          required: true,
          // A typed allergen without a class is compared by name; the form says so.
          render: (value, set, error) => (
            <TextInput
              label={t("Allergen")}
              withAsterisk
              description={t("Checked by name against the drug's substance and class")}
              value={(value as string) ?? ""}
              onChange={(e) => set(e.currentTarget.value)}
              error={error}
              data-testid="allergen-input"
            />
          ),
        },
        { name: "severity", label: "Severity", kind: "select", options: options(kSeverities), initial: "unknown" },
        { name: "reaction", label: "Reaction", kind: "text" },
        {
          name: "interactionClassUuid",
          label: "Drug class",
          kind: "select",
          render: (value, set, error) => (
            <Select
              label={t("Drug class")}
              placeholder={classes.error ? t(classes.error) : t("Drug class the allergy covers")}
              data={classList.map((c) => ({ value: c.uuid, label: c.name }))}
              value={(value as string) ?? null}
              onChange={(v) => set(v ?? undefined)}
              searchable
              clearable
              error={error}
              comboboxProps={{ withinPortal: true }}
            />
          ),
        },
        { name: "notes", label: "Notes", kind: "textarea", wide: true },
      ]}
    />
  );
}

// The condition's text with the ICD-10 catalogue's matches offered as the user types.
function ConditionSearch({ value, set, error }: { value: unknown; set: (v: unknown) => void; error?: string }) {
  const { t } = useTranslation();
  const latest = useMemo(createLatest, []);
  const [matches, setMatches] = useState<string[]>([]);
  const change = (text: string) => {
    set(text);
    if (text.trim().length < 2) {
      setMatches([]);
      return;
    }
    void latest
      .run(() => api.Get<{ entries?: { code: string; label: string }[] | null }>("conditions/search", { search: text.trim(), page: 1, perPage: 20 }))
      .then((r) => {
        if (r.stale) return;
        const entries = r.value.status === 200 ? (r.value.data?.entries ?? []) : [];
        setMatches([...new Set(entries.map((e) => `${e.label} (${e.code})`))]);
      });
  };
  return (
    <Autocomplete
      label={t("Condition")}
      withAsterisk
      placeholder={t("Search the ICD-10 catalogue")}
      data={matches}
      value={(value as string) ?? ""}
      onChange={change}
      error={error}
      filter={({ options }) => options}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

export function ConditionsSection({ patient, onChanged }: SectionProps) {
  const { i18n } = useTranslation();
  return (
    <ChildSection
      kind="conditions"
      patientUuid={patient.uuid}
      title="Conditions"
      addLabel="Add condition"
      emptyText="No conditions recorded"
      rows={rowsOf(patient.conditions)}
      canDelete
      onChanged={onChanged}
      describe={(r) => <Line main={r.condition} sub={[formatDay(r.diagnosedAt as string, i18n.language), r.notes as string]} />}
      badges={(r) => <StatusBadge value={r.status} colors={kConditionColors} />}
      fields={[
        { name: "condition", label: "Condition", kind: "text", required: true, wide: true, render: (v, set, e) => <ConditionSearch value={v} set={set} error={e} /> },
        { name: "status", label: "Status", kind: "select", options: options(kConditionStatuses), initial: "active" },
        { name: "diagnosedAt", label: "Diagnosed on", kind: "date" },
        { name: "notes", label: "Notes", kind: "textarea", wide: true },
      ]}
    />
  );
}

export function EmergencyContactsSection({ patient, onChanged }: SectionProps) {
  const { t } = useTranslation();
  return (
    <ChildSection
      kind="emergency-contacts"
      patientUuid={patient.uuid}
      title="Emergency contacts"
      addLabel="Add contact"
      emptyText="No emergency contacts"
      rows={rowsOf(patient.emergencyContacts)}
      canDelete
      onChanged={onChanged}
      describe={(r) => <Line main={r.fullName} sub={[r.relationship as string, r.phone as string]} />}
      badges={(r) => (r.isPrimary ? <Badge variant="light">{t("Primary")}</Badge> : null)}
      fields={[
        { name: "fullName", label: "Contact name", kind: "text", required: true },
        { name: "phone", label: "Phone", kind: "text", required: true },
        { name: "relationship", label: "Relationship", kind: "text" },
        { name: "isPrimary", label: "Primary contact", kind: "checkbox" },
      ]}
    />
  );
}

export function MedicalHistorySection({ patient, onChanged }: SectionProps) {
  const { t, i18n } = useTranslation();
  return (
    <ChildSection
      kind="medical-history"
      patientUuid={patient.uuid}
      title="Medical history"
      addLabel="Add history entry"
      emptyText="No medical history recorded"
      rows={rowsOf(patient.medicalHistory)}
      canDelete
      onChanged={onChanged}
      describe={(r) => <Line main={r.title} sub={[t(label(r.type)), formatDay(r.eventDate as string, i18n.language), r.description as string]} />}
      fields={[
        { name: "title", label: "Title of the entry", kind: "text", required: true },
        { name: "type", label: "Type", kind: "select", options: options(kHistoryTypes), initial: "other" },
        { name: "eventDate", label: "Date", kind: "date" },
        { name: "description", label: "Description", kind: "textarea", wide: true },
        { name: "notes", label: "Notes", kind: "textarea", wide: true },
      ]}
    />
  );
}

export function MedicationsSection({ patient, onChanged }: SectionProps) {
  const { t, i18n } = useTranslation();
  // The drug picked from the catalogue, by the name it put in the field.
  const picked = useRef<{ name: string; uuid: string; dci?: string } | null>(null);
  // The drug is checked against the patient's allergies before it is saved: the catalogue
  // drug when one was picked, else the typed name as a DCI. A conflict, a failed check or
  // a drug the check does not know is shown and the user may save anyway.
  const beforeSave: BeforeSave = async (record) => {
    const typed = String(record.drugName ?? "").trim();
    const drug = picked.current && picked.current.name === typed ? picked.current : null;
    const answer = await api.Post<{ allergen: string; severity: string; interactionClass: string }[]>("drugs/check-allergy", {
      patientUuid: patient.uuid,
      ...(drug ? { drugUuid: drug.uuid, ...(drug.dci ? { dci: drug.dci } : {}) } : { dci: typed }),
    });
    if (answer.status !== 200) {
      return {
        go: false,
        warning: (
          <Text size="sm" data-testid="allergy-check-failed">
            {t("The allergy check failed: {{error}}", { error: t(answer.error || answer.message || "Network request failed") })}
          </Text>
        ),
      };
    }
    const conflicts = answer.data ?? [];
    const unrecognised = (answer as { unrecognised?: unknown }).unrecognised;
    const unknown = Array.isArray(unrecognised) && unrecognised.length > 0;
    if (conflicts.length === 0 && !unknown) return { go: true };
    return {
      go: false,
      warning: (
        <div data-testid="allergy-warning">
          {unknown && (
            <Text size="sm" data-testid="medication-unrecognised">
              {t("Not checked: {{drug}} is not recognised by the interaction and allergy checks", { drug: typed })}
            </Text>
          )}
          {conflicts.length > 0 && (
            <Text size="sm" fw={600}>
              {t("This patient is allergic to this drug")}
            </Text>
          )}
          {conflicts.map((c, i) => (
            <Text size="sm" key={i}>
              {c.allergen} ({t(label(c.severity))})
              {c.interactionClass && c.interactionClass.toLowerCase() !== c.allergen.toLowerCase() ? ` · ${c.interactionClass}` : ""}
            </Text>
          ))}
        </div>
      ),
    };
  };
  return (
    <ChildSection
      kind="medications"
      patientUuid={patient.uuid}
      title="Medications"
      addLabel="Add medication"
      emptyText="No medications recorded"
      rows={rowsOf(patient.medications)}
      canDelete={false}
      onChanged={onChanged}
      beforeSave={beforeSave}
      actions={(r) =>
        r.status === "active" || !r.status
          ? [
              { label: "Stop", change: { status: "stopped" } },
              { label: "Mark completed", change: { status: "completed" } },
            ]
          : [{ label: "Mark active", change: { status: "active" } }]
      }
      describe={(r) => (
        <Line
          main={r.drugName}
          sub={[r.dosage as string, r.frequency as string, r.route as string, r.startedAt ? `${t("Since")} ${formatDay(r.startedAt as string, i18n.language)}` : undefined, r.isChronic ? t("Chronic") : undefined]}
        />
      )}
      badges={(r) => <StatusBadge value={r.status} colors={kMedicationColors} />}
      fields={[
        {
          name: "drugName",
          label: "Drug name",
          kind: "text",
          required: true,
          render: (value, set, error) => <CatalogueDrugInput value={value} set={set} error={error} onPick={(d) => (picked.current = d)} />,
        },
        { name: "status", label: "Status", kind: "select", options: options(kMedicationStatuses), initial: "active" },
        { name: "dosage", label: "Dosage", kind: "text" },
        { name: "frequency", label: "Frequency", kind: "text" },
        { name: "route", label: "Route", kind: "text" },
        { name: "startedAt", label: "Started on", kind: "date" },
        { name: "endedAt", label: "Ended on", kind: "date" },
        { name: "isChronic", label: "Long-term treatment", kind: "checkbox" },
        { name: "instructions", label: "Instructions", kind: "textarea", wide: true },
        { name: "notes", label: "Notes", kind: "textarea", wide: true },
      ]}
    />
  );
}

// The drug name with the catalogue's drugs offered as the user types; a pick names the drug
// by its DCI and brand and remembers which catalogue drug it is.
function CatalogueDrugInput({
  value,
  set,
  error,
  onPick,
}: {
  value: unknown;
  set: (v: unknown) => void;
  error?: string;
  onPick: (drug: { name: string; uuid: string; dci?: string }) => void;
}) {
  const { t } = useTranslation();
  const text = typeof value === "string" ? value : "";
  const [typed] = useDebouncedValue(text.trim(), 250);
  const results = useServerList<{ drugs: { uuid: string; brand: string; dci?: string; dosage?: string }[] | null } | null>(
    () => api.Get("drugs/list", { search: typed, page: 1, perPage: 10 }),
    [typed],
    "Failed to search the drug catalogue",
    typed.length > 1,
  );
  const drugs = typed.length > 1 ? (results.data?.drugs ?? []) : [];
  const nameOf = (d: { brand: string; dci?: string }) => (d.dci ? `${d.dci} (${d.brand})` : d.brand);
  const names = [...new Set(drugs.map(nameOf))];
  return (
    <Autocomplete
      label={t("Drug name")}
      withAsterisk
      placeholder={t("Brand, molecule or code")}
      data={names}
      value={text}
      onChange={(v) => set(v)}
      onOptionSubmit={(name) => {
        const d = drugs.find((x) => nameOf(x) === name);
        if (d) onPick({ name, uuid: d.uuid, dci: d.dci });
      }}
      error={error}
      dir="ltr"
      comboboxProps={{ withinPortal: true }}
      data-testid="medication-drug-input"
    />
  );
}

// Whether a next dose is due by today.
const isDue = (day: unknown) => typeof day === "string" && day !== "" && day <= new Date().toISOString().slice(0, 10);

export function VaccinationsSection({ patient, onChanged, refresh }: SectionProps & { refresh: number }) {
  const { t, i18n } = useTranslation();
  const list = useServerList<Row[]>(() => api.Get(`patients/${encodeURIComponent(patient.uuid)}/vaccinations`), [patient.uuid, refresh], "Failed to load vaccinations");
  return (
    <ChildSection
      kind="vaccinations"
      patientUuid={patient.uuid}
      title="Vaccinations"
      addLabel="Add vaccination"
      emptyText="No vaccinations recorded"
      rows={rowsOf(list.data)}
      loading={list.loading}
      error={list.error}
      canDelete
      onChanged={onChanged}
      describe={(r) => (
        <Line
          main={r.vaccineName}
          sub={[
            r.doseNumber ? t("Dose {{n}}", { n: r.doseNumber }) : undefined,
            formatDay(r.administeredAt as string, i18n.language),
            r.nextDoseDueAt ? t("Next dose {{day}}", { day: formatDay(r.nextDoseDueAt as string, i18n.language) }) : undefined,
          ]}
        />
      )}
      badges={(r) => (isDue(r.nextDoseDueAt) ? <Badge color="orange" variant="light">{t("Dose due")}</Badge> : null)}
      fields={[
        { name: "vaccineName", label: "Vaccine name", kind: "text", required: true },
        { name: "administeredAt", label: "Administered on", kind: "date", required: true },
        { name: "doseNumber", label: "Dose number", kind: "number" },
        { name: "nextDoseDueAt", label: "Next dose due", kind: "date" },
        { name: "brand", label: "Brand", kind: "text" },
        { name: "lotNumber", label: "Lot number", kind: "text" },
        { name: "injectionSite", label: "Injection site", kind: "select", options: options(kInjectionSites) },
        { name: "route", label: "Route", kind: "select", options: options(kVaccineRoutes) },
        { name: "adverseReaction", label: "Adverse reaction", kind: "text", wide: true },
        { name: "notes", label: "Notes", kind: "textarea", wide: true },
      ]}
    />
  );
}

export function ConventionsSection({ patient, onChanged, refresh }: SectionProps & { refresh: number }) {
  const { t, i18n } = useTranslation();
  const list = useServerList<Row[]>(() => api.Get(`patients/${encodeURIComponent(patient.uuid)}/conventions`), [patient.uuid, refresh], "Failed to load conventions");
  const conventions = useServerList<{ uuid: string; name: string }[]>(() => api.Get("conventions/list", { activeOnly: true }), [], "Failed to load conventions");
  return (
    <ChildSection
      kind="conventions"
      patientUuid={patient.uuid}
      title="Conventions"
      addLabel="Enrol in a convention"
      emptyText="Not enrolled in any convention"
      rows={rowsOf(list.data)}
      loading={list.loading}
      error={list.error}
      canDelete
      onChanged={onChanged}
      describe={(r) => <Line main={r.conventionName} sub={[r.memberNumber as string, formatDay(r.enrolledAt as string, i18n.language)]} />}
      badges={(r) => <Badge color={r.isActive ? "green" : "gray"} variant="light">{t(r.isActive ? "Active" : "Inactive")}</Badge>}
      fields={[
        {
          name: "conventionUuid",
          label: "Convention",
          kind: "select",
          required: true,
          render: (value, set, error) => (
            <Select
              label={t("Convention")}
              withAsterisk
              placeholder={conventions.error ? t(conventions.error) : undefined}
              data={(conventions.data ?? []).map((c) => ({ value: c.uuid, label: c.name }))}
              value={(value as string) ?? null}
              onChange={(v) => set(v ?? undefined)}
              error={error}
              comboboxProps={{ withinPortal: true }}
            />
          ),
        },
        { name: "memberNumber", label: "Member number", kind: "text" },
        { name: "enrolledAt", label: "Enrolled on", kind: "date" },
        { name: "isActive", label: "Active", kind: "checkbox", initial: true },
      ]}
    />
  );
}

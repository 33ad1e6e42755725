import { Alert, Badge, Button, Center, Group, Loader, Paper, SimpleGrid, Stack, Tabs, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ActivityHistory, activityKey } from "../../components/ActivityHistory";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime, formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { queryClient } from "../../state/queryClient";
import { RecordConsultations } from "../consultations/RecordConsultations";
import { RecordPrescriptions } from "../prescriptions/RecordPrescriptions";
import { RecordPayments } from "../payments/RecordPayments";
import { RecordDocuments } from "../documents/RecordDocuments";
import { ConflictMark } from "../conflicts/ConflictDetails";
import { RecordConflicts } from "../conflicts/RecordConflicts";
import { kPatientFieldLabels } from "./labels";
import { ageOn, displayName, notesShown, type Patient } from "./model";
import { PatientFormModal } from "./PatientForm";
import {
  AllergiesSection,
  ConditionsSection,
  ConventionsSection,
  EmergencyContactsSection,
  MedicalHistorySection,
  MedicationsSection,
  VaccinationsSection,
} from "./sections";

// The audit trail names the patient's fields as the form labels them.
export { kPatientFieldLabels };

export const patientKey = (uuid: string) => ["patient", uuid] as const;

async function readPatient(uuid: string): Promise<Patient> {
  const answer = await api.Get<Patient>(`patients/${encodeURIComponent(uuid)}`);
  const error = answerError(answer, "Failed to retrieve patient");
  if (error || !answer.data) throw new Error(error ?? "Failed to retrieve patient");
  return answer.data;
}

// The whole record of one patient: the details page shows it, other pages open it in a
// sheet. Every change of a child record reads the patient again.
export function PatientRecord({ uuid, onBack }: { uuid: string; onBack?: () => void }) {
  const { t, i18n } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [round, setRound] = useState(0);
  const query = useQuery({ queryKey: patientKey(uuid), queryFn: () => readPatient(uuid), staleTime: 0 });

  const reread = () => {
    setRound((n) => n + 1);
    void queryClient.invalidateQueries({ queryKey: patientKey(uuid) });
    void queryClient.invalidateQueries({ queryKey: activityKey("patient", uuid) });
  };
  useEntityChange("patient", (_op, data) => {
    if (data.uuid === uuid) reread();
  });

  if (query.isPending) {
    return (
      <Center py="xl">
        <Loader aria-label={t("Loading")} />
      </Center>
    );
  }
  if (query.isError || !query.data) {
    return (
      <Stack p="md">
        {onBack && <BackButton onBack={onBack} />}
        <Alert color="red" data-testid="patient-record-error">
          {t(query.error?.message ?? "Failed to retrieve patient")}
        </Alert>
      </Stack>
    );
  }
  const p = query.data;
  const name = displayName(p);
  const age = p.age ?? ageOn(p.dateOfBirth, new Date());
  const props = { patient: p, onChanged: reread };

  return (
    <Stack p="md" gap="sm" data-testid="patient-record">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="md" wrap="nowrap">
          {onBack && <BackButton onBack={onBack} />}
          <PersonAvatar name={name} filename={p.photo?.filename} size="lg" />
          <Stack gap={0}>
            <Title order={3} data-testid="patient-record-name">
              {name}
            </Title>
            <Text size="sm" c="dimmed">
              {[
                age !== null && age !== undefined ? t("{{count}} years", { count: age }) : null,
                p.sex ? t(p.sex === "M" ? "Male" : "Female") : null,
                p.dateOfBirth ? formatDay(p.dateOfBirth, i18n.language) : null,
              ]
                .filter(Boolean)
                .join(" · ")}
            </Text>
          </Stack>
          <Badge color={p.isActive ? "green" : "gray"} variant="light">
            {t(p.isActive ? "Active" : "Inactive")}
          </Badge>
          <ConflictMark flagged={p.hasUnresolvedConflict} />
          {(p.severeAllergyCount ?? 0) > 0 && (
            <Badge color="red" data-testid="severe-allergy-badge">
              {t("{{count}} severe allergies", { count: p.severeAllergyCount })}
            </Badge>
          )}
        </Group>
        <Button variant="light" onClick={() => setEditing(true)}>
          {t("Edit")}
        </Button>
      </Group>

      {p.hasUnresolvedConflict && <RecordConflicts entityType="patients" entityUuid={p.uuid} onResolved={reread} />}

      <Tabs defaultValue="overview" keepMounted={false}>
        <Tabs.List>
          <Tabs.Tab value="overview">{t("Overview")}</Tabs.Tab>
          <Tabs.Tab value="allergies">
            {t("Allergies")} ({p.allergies?.length ?? 0})
          </Tabs.Tab>
          <Tabs.Tab value="conditions">{t("Conditions")}</Tabs.Tab>
          <Tabs.Tab value="contacts">{t("Emergency contacts")}</Tabs.Tab>
          <Tabs.Tab value="history">{t("Medical history")}</Tabs.Tab>
          <Tabs.Tab value="medications">{t("Medications")}</Tabs.Tab>
          <Tabs.Tab value="vaccinations">{t("Vaccinations")}</Tabs.Tab>
          <Tabs.Tab value="conventions">{t("Conventions")}</Tabs.Tab>
          <Tabs.Tab value="visits">{t("Visits")}</Tabs.Tab>
          <Tabs.Tab value="consultations">{t("Consultations")}</Tabs.Tab>
          <Tabs.Tab value="prescriptions">{t("Prescriptions")}</Tabs.Tab>
          <Tabs.Tab value="payments">{t("Payments")}</Tabs.Tab>
          <Tabs.Tab value="documents">{t("Documents")}</Tabs.Tab>
          <Tabs.Tab value="activity">{t("Activity")}</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="overview" pt="sm">
          <Overview patient={p} />
        </Tabs.Panel>
        <Tabs.Panel value="allergies" pt="sm">
          <AllergiesSection {...props} />
        </Tabs.Panel>
        <Tabs.Panel value="conditions" pt="sm">
          <ConditionsSection {...props} />
        </Tabs.Panel>
        <Tabs.Panel value="contacts" pt="sm">
          <EmergencyContactsSection {...props} />
        </Tabs.Panel>
        <Tabs.Panel value="history" pt="sm">
          <MedicalHistorySection {...props} />
        </Tabs.Panel>
        <Tabs.Panel value="medications" pt="sm">
          <MedicationsSection {...props} />
        </Tabs.Panel>
        <Tabs.Panel value="vaccinations" pt="sm">
          <VaccinationsSection {...props} refresh={round} />
        </Tabs.Panel>
        <Tabs.Panel value="conventions" pt="sm">
          <ConventionsSection {...props} refresh={round} />
        </Tabs.Panel>
        <Tabs.Panel value="visits" pt="sm">
          <VisitHistory uuid={p.uuid} refresh={round} />
        </Tabs.Panel>
        <Tabs.Panel value="consultations" pt="sm">
          <RecordConsultations patientUuid={p.uuid} />
        </Tabs.Panel>
        <Tabs.Panel value="prescriptions" pt="sm">
          <RecordPrescriptions patientUuid={p.uuid} />
        </Tabs.Panel>
        <Tabs.Panel value="payments" pt="sm">
          <RecordPayments patientUuid={p.uuid} />
        </Tabs.Panel>
        <Tabs.Panel value="documents" pt="sm">
          <RecordDocuments patientUuid={p.uuid} />
        </Tabs.Panel>
        <Tabs.Panel value="activity" pt="sm">
          <ActivityHistory entityType="patient" entityUuid={p.uuid} fieldLabels={kPatientFieldLabels} />
        </Tabs.Panel>
      </Tabs>
      <PatientFormModal
        patient={p}
        opened={editing}
        onClose={() => setEditing(false)}
        onSaved={() => {
          setEditing(false);
          reread();
        }}
      />
    </Stack>
  );
}

function BackButton({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  return (
    <Button variant="subtle" onClick={onBack} data-testid="patient-back">
      {t("Back to the list")}
    </Button>
  );
}

function Field({ label, value }: { label: string; value?: string | null }) {
  const { t } = useTranslation();
  return (
    <Stack gap={0}>
      <Text size="xs" c="dimmed">
        {t(label)}
      </Text>
      <Text size="sm">{value || "—"}</Text>
    </Stack>
  );
}

const kInsurance: Record<string, string> = { none: "No insurance", cnas: "CNAS", casnos: "CASNOS" };

function Overview({ patient: p }: { patient: Patient }) {
  const { t, i18n } = useTranslation();
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm">
        <SimpleGrid cols={4}>
          <Field label="Phone" value={p.phoneNumber} />
          <Field label="Email" value={p.email} />
          <Field label="National ID" value={p.nationalId} />
          <Field label="Blood type" value={p.bloodType} />
          <Field label="Address" value={[p.address, p.building ? t(p.building === "villa" ? "Villa" : "Appartement") : ""].filter(Boolean).join(", ")} />
          <Field label="Insurance" value={p.insuranceType ? t(kInsurance[p.insuranceType] ?? p.insuranceType) : ""} />
          <Field label="Insurance number" value={p.insuranceNumber} />
          <Field label="Mutuelle" value={[p.mutuelleName, p.mutuelleNumber].filter(Boolean).join(" · ")} />
          <Field label="Guardian name" value={[p.guardianName, p.guardianPhone].filter(Boolean).join(" · ")} />
          <Field label="Consent on file" value={p.consentOnFile ? `${t("Yes")} ${formatDay(p.consentDate, i18n.language)}` : t("No")} />
          <Field label="Patient since" value={formatDay(p.createdAt, i18n.language)} />
          <Field label="Visits" value={String(p.totalConsultations ?? 0)} />
        </SimpleGrid>
      </Paper>
      <SimpleGrid cols={3}>
        <Summary title="Allergies" items={(p.allergies ?? []).map((a) => a.allergen ?? "")} empty="No known allergies" />
        <Summary title="Conditions" items={(p.conditions ?? []).filter((c) => c.status !== "resolved").map((c) => c.condition ?? "")} empty="No conditions recorded" />
        <Summary title="Medications" items={(p.medications ?? []).filter((m) => m.status === "active").map((m) => m.drugName ?? "")} empty="No medications recorded" />
      </SimpleGrid>
      {p.notes && <Field label="Notes" value={notesShown(p.notes, t)} />}
    </Stack>
  );
}

function Summary({ title, items, empty }: { title: string; items: string[]; empty: string }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="sm">
      <Text size="sm" fw={600} mb={4}>
        {t(title)}
      </Text>
      {items.length === 0 ? (
        <Text size="sm" c="dimmed">
          {t(empty)}
        </Text>
      ) : (
        items.map((i, n) => (
          <Text size="sm" key={n}>
            {i}
          </Text>
        ))
      )}
    </Paper>
  );
}

interface VisitHistoryData {
  consultations?: { uuid: string; consultationDate: string; motif?: string; diagnosis?: string; practitionerName?: string }[] | null;
  appointments?: { uuid: string; scheduledAt?: string; createdAt: string; status: string; visitType: string; practitionerName?: string }[] | null;
}

const kVisitTypes: Record<string, string> = {
  consultation: "Consultation",
  follow_up: "Follow-up",
  procedure: "Procedure",
  vaccination: "Vaccination",
  certificate: "Certificate",
  other: "Other",
};
const kAppointmentStatuses: Record<string, string> = {
  scheduled: "Waiting",
  arrived: "Checked In",
  in_consultation: "In Consultation",
  done: "Completed",
  no_show: "No Show",
  cancelled: "Cancelled",
};

function VisitHistory({ uuid, refresh }: { uuid: string; refresh: number }) {
  const { t, i18n } = useTranslation();
  const list = useServerList<VisitHistoryData>(
    () => api.Get(`patients/${encodeURIComponent(uuid)}/visit-history`, { limit: 100 }),
    [uuid, refresh],
    "Failed to load the visit history",
  );
  const consultations = list.data?.consultations ?? [];
  const appointments = list.data?.appointments ?? [];
  return (
    <SimpleGrid cols={2}>
      <Stack gap="xs">
        <Text fw={600}>{t("Consultations")}</Text>
        <ListState loading={list.loading} error={list.error} empty={consultations.length === 0} emptyText="No consultations yet" testId="visit-consultations">
          {consultations.map((c) => (
            <Paper withBorder p="xs" key={c.uuid}>
              <Text size="sm" fw={500}>
                {formatDay(c.consultationDate, i18n.language)} {c.practitionerName ? `· ${c.practitionerName}` : ""}
              </Text>
              <Text size="xs" c="dimmed">
                {[c.motif, c.diagnosis].filter(Boolean).join(" · ")}
              </Text>
            </Paper>
          ))}
        </ListState>
      </Stack>
      <Stack gap="xs">
        <Text fw={600}>{t("Appointments")}</Text>
        <ListState loading={list.loading} error={list.error} empty={appointments.length === 0} emptyText="No appointments yet" testId="visit-appointments">
          {appointments.map((a) => (
            <Paper withBorder p="xs" key={a.uuid}>
              <Text size="sm" fw={500}>
                {formatDateTime(a.scheduledAt ?? a.createdAt, i18n.language)} · {t(kVisitTypes[a.visitType] ?? a.visitType)}
              </Text>
              <Text size="xs" c="dimmed">
                {[t(kAppointmentStatuses[a.status] ?? a.status), a.practitionerName].filter(Boolean).join(" · ")}
              </Text>
            </Paper>
          ))}
        </ListState>
      </Stack>
    </SimpleGrid>
  );
}

import { Alert, Badge, Button, Group, Modal, Select, SimpleGrid, Stack, Tabs, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { areaBase } from "../../lib/setup";
import { sessionStore } from "../../state/session";
import { displayName, type Patient } from "../patients/model";
import { PatientFormModal } from "../patients/PatientForm";
import { PatientPicker } from "./AppointmentForm";
import { CheckInRow } from "./CheckInRow";
import { DayCountsBar, useDayBoard } from "./DayList";
import { appointmentBody, checkAppointment, countBy, dayRows, kCheckInTabs, kVisitTypes, localDay, type Appointment, type CheckInTab } from "./model";
import { practitionerOptions, usePractitioners } from "./practitioners";
import { useStatusMoves } from "./statusMoves";
import { VisitPaymentDialog } from "./VisitPayment";
import { VisitServicesDialog } from "./VisitServicesDialog";

// A patient who came without a booking, checked in at once.
export async function checkInWalkIn(patientUuid: string, practitionerUuid?: string, visitType?: string): Promise<{ ok: true; appointment: Appointment } | { ok: false; error: string }> {
  const record = { patientUuid, practitionerUuid: practitionerUuid || undefined, visitType, arrived: true };
  const problem = checkAppointment(record);
  if (problem) return { ok: false, error: problem.message };
  const answer = await api.Post<Appointment>("appointments/upsert", appointmentBody(record));
  const error = answerError(answer, "Failed to save appointment");
  if (error || !answer.data) return { ok: false, error: error ?? "Failed to save appointment" };
  return { ok: true, appointment: answer.data };
}

function WalkInDialog({ opened, onClose, onCheckedIn }: { opened: boolean; onClose: () => void; onCheckedIn: (a: Appointment) => void }) {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [patientUuid, setPatientUuid] = useState<string | null>(null);
  const [practitionerUuid, setPractitionerUuid] = useState<string | null>(null);
  const [visitType, setVisitType] = useState("consultation");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [registering, setRegistering] = useState(false);

  const reset = () => {
    setPatientUuid(null);
    setError(null);
  };
  const go = async (uuid: string | null) => {
    setBusy(true);
    setError(null);
    try {
      const outcome = await checkInWalkIn(uuid ?? "", practitionerUuid ?? undefined, visitType);
      if (!outcome.ok) {
        setError(outcome.error);
        return;
      }
      notifications.show({ color: "green", message: t("{{name}} is checked in", { name: outcome.appointment.patientName }) });
      reset();
      onCheckedIn(outcome.appointment);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      opened={opened}
      onClose={() => {
        reset();
        onClose();
      }}
      title={t("Check in as walk-in")}
      size="lg"
      centered
      closeOnEscape={!registering}
      data-testid="walk-in-dialog"
    >
      <Stack gap="sm">
        <PatientPicker value={patientUuid} onChange={(v) => setPatientUuid(v)} error={error === "Patient is required" ? t(error) : undefined} />
        <SimpleGrid cols={2}>
          <Select
            label={t("Doctor")}
            placeholder={t("Any doctor")}
            data={practitionerOptions(practitioners)}
            value={practitionerUuid}
            onChange={setPractitionerUuid}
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
        {error && error !== "Patient is required" && (
          <Alert color="red" data-testid="walk-in-error">
            {t(error)}
          </Alert>
        )}
        <Group justify="space-between">
          <Button variant="subtle" onClick={() => setRegistering(true)}>
            {t("Register a new patient")}
          </Button>
          <Button loading={busy} onClick={() => void go(patientUuid)}>
            {t("Check in")}
          </Button>
        </Group>
      </Stack>
      <PatientFormModal
        patient={null}
        opened={registering}
        onClose={() => setRegistering(false)}
        onSaved={(p: Patient) => {
          setRegistering(false);
          setPatientUuid(p.uuid);
          notifications.show({ color: "blue", message: t("Checking in {{name}}", { name: displayName(p) }) });
          void go(p.uuid);
        }}
      />
    </Modal>
  );
}

// The front desk of today: arrivals to check in, walk-ins, the services and payment of a
// visit, in the tabs of the desk.
export function CheckInPage() {
  const { t } = useTranslation();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  const board = useDayBoard(localDay());
  const practitioners = usePractitioners();
  const [tab, setTab] = useState<CheckInTab>("all");
  const [search, setSearch] = useState("");
  const [doctor, setDoctor] = useState<string | null>(null);
  const [walkIn, setWalkIn] = useState(false);
  const [servicesOf, setServicesOf] = useState<Appointment | null>(null);
  const [paying, setPaying] = useState<Appointment | null>(null);
  const moves = useStatusMoves(() => board.reload());

  const listed = useMemo(() => dayRows(board.data, { search, practitionerUuid: doctor ?? undefined }), [board.data, search, doctor]);
  const counts = useMemo(
    () => countBy(listed, kCheckInTabs.map((x) => x.value), (a, v) => v === "all" || a.status === v),
    [listed],
  );
  const rows = tab === "all" ? listed : listed.filter((a) => a.status === tab);
  const paid = paying ? (listed.find((a) => a.uuid === paying.uuid) ?? paying) : null;

  return (
    <Stack gap="sm" data-testid="check-in-page">
      <Group justify="space-between">
        <Title order={3}>{t("Check-in")}</Title>
        <Button onClick={() => setWalkIn(true)}>{t("Check in as walk-in")}</Button>
      </Group>
      <DayCountsBar board={board.data} />
      <Group gap="sm">
        <TextInput
          style={{ flex: 1 }}
          placeholder={t("Search patient or phone...")}
          aria-label={t("Search patient or phone...")}
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
        />
        <Select
          w={240}
          aria-label={t("Doctor")}
          placeholder={t("All doctors")}
          data={[{ value: "", label: t("All doctors") }, ...practitionerOptions(practitioners)]}
          value={doctor ?? ""}
          onChange={(v) => setDoctor(v || null)}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
        />
      </Group>
      <Tabs value={tab} onChange={(v) => setTab((v as CheckInTab) ?? "all")}>
        <Tabs.List>
          {kCheckInTabs.map((x) => (
            <Tabs.Tab key={x.value} value={x.value} rightSection={<Badge size="sm" variant="light">{counts[x.value]}</Badge>}>
              {t(x.label)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
      </Tabs>
      <ListState
        loading={board.loading}
        error={board.error}
        empty={rows.length === 0}
        emptyText={listed.length === 0 && !search && !doctor ? "No appointments today" : "No appointment matches these filters"}
        testId="check-in"
      >
        <Stack gap="xs">
          {rows.map((a) => (
            <CheckInRow key={a.uuid} appointment={a} base={base} moves={moves} onServices={setServicesOf} onPayment={setPaying} />
          ))}
        </Stack>
      </ListState>
      {moves.dialogs}
      <WalkInDialog opened={walkIn} onClose={() => setWalkIn(false)} onCheckedIn={() => {
        setWalkIn(false);
        board.reload();
      }} />
      <VisitServicesDialog appointmentUuid={servicesOf?.uuid ?? null} patientName={servicesOf?.patientName} onClose={() => setServicesOf(null)} />
      <VisitPaymentDialog appointment={paid} onClose={() => setPaying(null)} />
    </Stack>
  );
}

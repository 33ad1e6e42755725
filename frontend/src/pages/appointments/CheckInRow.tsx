import { Anchor, Button, Group, Paper, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Link } from "react-router-dom";
import { PersonAvatar } from "../../components/Avatar";
import { ConsultationLink } from "../consultations/ConsultationLink";
import { patientDetailsPath } from "../patients/PatientsPage";
import { NeedsPaymentBadge, StatusBadge } from "./DayList";
import { canRecordPayment, hourMinute, rowTime, visitTypeLabel, type Appointment } from "./model";
import { StatusActions, type StatusMoves } from "./statusMoves";

// One visit at the front desk: who, when, with whom, its status and what the desk does
// next (the move, its services, its payment), and the links out of the desk.
export function CheckInRow({
  appointment: a,
  base,
  moves,
  onServices,
  onPayment,
}: {
  appointment: Appointment;
  base: string;
  moves: StatusMoves;
  onServices: (a: Appointment) => void;
  onPayment: (a: Appointment) => void;
}) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="sm" radius="md" data-testid="check-in-row" data-status={a.status}>
      <Group justify="space-between" wrap="nowrap" align="center">
        <Group gap="sm" wrap="nowrap">
          <Stack gap={0} w={56} align="center">
            <Text fw={700} dir="ltr" data-testid="row-time">
              {hourMinute(rowTime(a))}
            </Text>
            {!a.scheduledAt && (
              <Text size="xs" c="dimmed">
                {t("Walk-in")}
              </Text>
            )}
          </Stack>
          <PersonAvatar name={a.patientName} filename={a.patientPhotoFilename} />
          <Stack gap={2}>
            <Text fw={600} data-testid="row-patient">
              {a.patientName}
            </Text>
            <Group gap="xs">
              {a.patientPhone && (
                <Text size="xs" c="dimmed" dir="ltr">
                  {a.patientPhone}
                </Text>
              )}
              <Text size="xs" c="dimmed">
                {[a.practitionerName, t(visitTypeLabel(a.visitType))].filter(Boolean).join(" · ")}
              </Text>
            </Group>
            <Group gap={4}>
              <StatusBadge status={a.status} />
              <NeedsPaymentBadge appointment={a} />
              {(a.severeAllergyCount ?? 0) > 0 && (
                <Text size="xs" c="red" fw={600}>
                  {t("Severe allergy")}
                </Text>
              )}
            </Group>
          </Stack>
        </Group>
        <Group gap={6} wrap="nowrap">
          <Anchor component={Link} to={patientDetailsPath(base, a.patientUuid)} size="sm">
            {t("Patient record")}
          </Anchor>
          <ConsultationLink visit={a} />
          {a.status !== "cancelled" && a.status !== "no_show" && (
            <Button size="compact-sm" variant="default" onClick={() => onServices(a)}>
              {t("Add services")}
            </Button>
          )}
          {canRecordPayment(a.status) && (
            <Button size="compact-sm" variant="light" color="orange" onClick={() => onPayment(a)}>
              {t("Record payment")}
            </Button>
          )}
          <StatusActions appointment={a} moves={moves} />
        </Group>
      </Group>
    </Paper>
  );
}

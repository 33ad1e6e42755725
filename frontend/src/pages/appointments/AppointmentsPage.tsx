import { Button, Group, Stack, Text, Title } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { formatDay } from "../../lib/format";
import { AppointmentFormModal } from "./AppointmentForm";
import { CallNextButton } from "./CallNext";
import { DayCountsBar, DayList, useDayBoard } from "./DayList";
import { isDay, localDay } from "./model";
import { DateField } from "../../components/DateField";

// The day named by `?day=` (today without one or with an unreadable one).
export function useChosenDay(): [string, (day: string) => void] {
  const [params, setParams] = useSearchParams();
  const asked = params.get("day");
  const day = isDay(asked) ? asked : localDay();
  const choose = (next: string) =>
    setParams((p) => {
      const copy = new URLSearchParams(p);
      if (next === localDay()) copy.delete("day");
      else copy.set("day", next);
      return copy;
    });
  return [day, choose];
}

// The day's appointments: the board of the chosen day with its counts and the list.
export function AppointmentsPage() {
  const { t, i18n } = useTranslation();
  const [day, setDay] = useChosenDay();
  const board = useDayBoard(day);
  const [editing, setEditing] = useState<string | "new" | null>(null);
  const today = localDay();

  return (
    <Stack gap="sm" data-testid="appointments-page">
      <Group justify="space-between">
        <Group gap="sm" align="baseline">
          <Title order={3}>{t("Daily Appointments")}</Title>
          <Text c="dimmed" data-testid="board-day">
            {formatDay(day, i18n.language)}
          </Text>
        </Group>
        <Group gap="xs">
          <CallNextButton />
          <Button onClick={() => setEditing("new")}>{t("New Appointment")}</Button>
        </Group>
      </Group>
      <Group gap="xs" align="flex-end">
        <DateField aria-label={t("Day")} value={day} onChange={(v) => isDay(v) && setDay(v)} />
        <Button variant={day === today ? "filled" : "default"} onClick={() => setDay(today)}>
          {t("Today")}
        </Button>
      </Group>
      <DayCountsBar board={board.data} />
      <DayList board={board} onEdit={(a) => setEditing(a.uuid)} />
      <AppointmentFormModal
        opened={editing !== null}
        appointmentUuid={editing === "new" ? null : editing}
        defaults={{ localTime: day === today ? undefined : `${day}T09:00` }}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          board.reload();
        }}
      />
    </Stack>
  );
}

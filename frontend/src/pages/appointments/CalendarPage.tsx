import { Badge, Button, Group, Paper, SimpleGrid, Stack, Text, Title, UnstyledButton } from "@mantine/core";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { locale } from "../../lib/format";
import { areaBase } from "../../lib/setup";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { useChosenDay } from "./AppointmentsPage";
import { addDays, deskLabel, hourMinute, isDay, kStatusColor, listFilter, localDay, rowTime, weekColumns, type Appointment, type AppointmentStatus } from "./model";
import { DateField } from "../../components/DateField";

function dayTitle(day: string, language: string): { weekday: string; date: string } {
  const [y, m, d] = day.split("-").map(Number);
  const at = new Date(y, m - 1, d);
  return {
    weekday: new Intl.DateTimeFormat(locale(language), { weekday: "long" }).format(at),
    date: new Intl.DateTimeFormat(locale(language), { day: "numeric", month: "short" }).format(at),
  };
}

// Seven days from the chosen day; a day opens its board.
export function CalendarPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  const [day, setDay] = useChosenDay();
  const list = useServerList<Appointment[] | null>(() => api.Get("appointments/list", { ...listFilter({ day, days: 7 }) }), [day], "Failed to list appointments");
  useEntityChange("appointment", () => list.reload());
  const columns = useMemo(() => weekColumns(day, list.data), [day, list.data]);
  const today = localDay();
  const open = (d: string) => navigate(`${base}/appointments${d === today ? "" : `?day=${d}`}`);

  return (
    <Stack gap="sm" data-testid="calendar-page">
      <Group justify="space-between">
        <Title order={3}>{t("Calendar")}</Title>
        <Group gap="xs">
          <Button variant="default" onClick={() => setDay(addDays(day, -7))}>
            {t("Previous week")}
          </Button>
          <Button variant={day === today ? "filled" : "default"} onClick={() => setDay(today)}>
            {t("Today")}
          </Button>
          <Button variant="default" onClick={() => setDay(addDays(day, 7))}>
            {t("Next week")}
          </Button>
          <DateField aria-label={t("Day")} value={day} onChange={(v) => isDay(v) && setDay(v)} />
        </Group>
      </Group>
      <ListState loading={list.loading} error={list.error} empty={false} emptyText="" testId="calendar">
        {(list.data ?? []).length === 0 && (
          <Text c="dimmed" ta="center" data-testid="calendar-empty">
            {t("No appointments this week")}
          </Text>
        )}
        <SimpleGrid cols={7} spacing="xs">
          {columns.map((c) => {
            const title = dayTitle(c.day, i18n.language);
            return (
              <Paper key={c.day} withBorder p="xs" radius="md" data-testid="calendar-day" bg={c.day === today ? "blue.0" : undefined}>
                <UnstyledButton onClick={() => open(c.day)} w="100%" aria-label={t("Open the day {{day}}", { day: `${title.weekday} ${title.date}` })}>
                  <Group justify="space-between" wrap="nowrap">
                    <Stack gap={0}>
                      <Text size="sm" fw={700}>
                        {title.weekday}
                      </Text>
                      <Text size="xs" c="dimmed">
                        {title.date}
                      </Text>
                    </Stack>
                    <Badge variant="light">{c.rows.length}</Badge>
                  </Group>
                </UnstyledButton>
                <Stack gap={4} mt="xs">
                  {c.rows.length === 0 && (
                    <Text size="xs" c="dimmed">
                      {t("No appointments")}
                    </Text>
                  )}
                  {c.rows.map((a) => (
                    <Paper key={a.uuid} p={4} radius="sm" withBorder data-testid="calendar-visit" style={{ borderInlineStartWidth: 4, borderInlineStartColor: `var(--mantine-color-${kStatusColor[a.status as AppointmentStatus] ?? "gray"}-6)` }}>
                      <Text size="xs" fw={600} dir="ltr" span>
                        {hourMinute(rowTime(a))}
                      </Text>{" "}
                      <Text size="xs" span>
                        {a.patientName}
                      </Text>
                      <Text size="xs" c="dimmed">
                        {t(deskLabel(a.status))}
                      </Text>
                    </Paper>
                  ))}
                </Stack>
              </Paper>
            );
          })}
        </SimpleGrid>
      </ListState>
    </Stack>
  );
}

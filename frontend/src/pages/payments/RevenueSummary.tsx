import { Group, Paper, SimpleGrid, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import { kRevenueMethodTotals, kRevenueWindows, methodLabel, type RevenueSummaryRecord, type RevenueWindow } from "./model";
import { formatMoney } from "../../lib/format";

// What was collected today, this week and this month up to `date` (today when absent),
// each with its steps counted and its total by method, as the server adds them up. It
// reads again whenever a payment changes anywhere.
export function RevenueSummary({ date }: { date?: string }) {
  const summary = useServerList<RevenueSummaryRecord>(
    () => api.Get("payments/revenue-summary", date ? { date } : {}),
    [date ?? ""],
    "Failed to load the revenue summary",
  );
  useEntityChange("payment", () => summary.reload());
  const data = summary.data;
  return (
    <div data-testid="revenue-summary">
      <ListState loading={summary.loading} error={summary.error} empty={data === null} emptyText="No revenue yet" testId="revenue-summary">
        {data && (
          <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
            {kRevenueWindows.map((w) => (
              <RevenueCard key={w.key} label={w.label} window={data[w.key]} testId={`revenue-${w.key}`} />
            ))}
          </SimpleGrid>
        )}
      </ListState>
    </div>
  );
}

function RevenueCard({ label, window: w, testId }: { label: string; window: RevenueWindow | undefined; testId: string }) {
  const { t } = useTranslation();
  const win = w ?? { total: 0, paymentCount: 0, cashTotal: 0, cardTotal: 0, chequeTotal: 0, virementTotal: 0, tiersPayantTotal: 0 };
  return (
    <Paper withBorder p="sm" data-testid={testId}>
      <Stack gap={4}>
        <Group justify="space-between" wrap="nowrap">
          <Text size="sm" c="dimmed">
            {t(label)}
          </Text>
          <Text size="xs" c="dimmed" data-testid="revenue-count">
            {t("Payment steps: {{count}}", { count: win.paymentCount })}
          </Text>
        </Group>
        <Text fw={700} size="lg" data-testid="revenue-total">
          <span dir="ltr">{formatMoney(win.total)}</span>
        </Text>
        {kRevenueMethodTotals.map((m) => (
          <Group key={m.key} justify="space-between" gap="xs" wrap="nowrap" data-testid={`revenue-${m.method}`}>
            <Text size="xs">{t(methodLabel(m.method))}</Text>
            <Text size="xs">
              <span dir="ltr">{formatMoney(win[m.key])}</span>
            </Text>
          </Group>
        ))}
      </Stack>
    </Paper>
  );
}

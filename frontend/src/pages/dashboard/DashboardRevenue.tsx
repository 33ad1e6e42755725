import { Anchor, Group, Paper, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Link } from "react-router-dom";
import { RevenueSummary } from "../payments/RevenueSummary";

// The revenue card of the dashboard: the billing page's summary as the server adds it up,
// with a link to the payments where the base has them.
export function DashboardRevenue({ paymentsPath }: { paymentsPath: string | null }) {
  const { t } = useTranslation();
  return (
    // Three windows side by side: the card takes the whole row.
    <Paper withBorder p="md" radius="md" data-testid="dashboard-revenue" style={{ gridColumn: "1 / -1" }}>
      <Group justify="space-between" mb="sm">
        <Title order={5}>{t("Takings")}</Title>
        {paymentsPath && (
          <Anchor component={Link} to={paymentsPath} size="sm">
            {t("Open")}
          </Anchor>
        )}
      </Group>
      <RevenueSummary />
    </Paper>
  );
}

import { Paper, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";

// The revenue card of the dashboard.
export function DashboardRevenue() {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="md" radius="md" data-testid="dashboard-revenue">
      <Title order={5}>{t("Takings")}</Title>
      <Text size="sm" c="dimmed">
        {t("Not available yet")}
      </Text>
    </Paper>
  );
}

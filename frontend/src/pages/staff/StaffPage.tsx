import { Stack, Tabs, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { DoctorsTab } from "./DoctorsTab";
import { StaffTab } from "./StaffTab";

// The clinic's staff accounts and practitioner profiles; `?tab=doctors` opens the second
// tab (the "Practitioners" destination).
export function StaffPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const tab = params.get("tab") === "doctors" ? "doctors" : "staff";
  return (
    <Stack gap="sm" data-testid="staff-page">
      <Title order={3}>{t("Staff")}</Title>
      <Tabs value={tab} onChange={(v) => setParams(v === "doctors" ? { tab: "doctors" } : {}, { replace: true })} keepMounted={false}>
        <Tabs.List>
          <Tabs.Tab value="staff">{t("Staff")}</Tabs.Tab>
          <Tabs.Tab value="doctors">{t("Doctors")}</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="staff" pt="sm">
          <StaffTab />
        </Tabs.Panel>
        <Tabs.Panel value="doctors" pt="sm">
          <DoctorsTab />
        </Tabs.Panel>
      </Tabs>
    </Stack>
  );
}

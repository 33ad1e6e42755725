import { Box, Group, NavLink, Stack, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { allowedKeys, roleAccessStore } from "../../nav/access";
import { isNotAvailableYet } from "../../nav/destinations";
import { sessionStore } from "../../state/session";
import { kSettingsSections } from "./sections";
import { chosenSection, visibleSections } from "./visible";

// The settings page: the sections the role sees, listed beside the one the query names.
export function SettingsPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const role = sessionStore.use((s) => s.user?.role?.name);
  const access = roleAccessStore.use((s) => s);
  const visible = visibleSections(kSettingsSections, allowedKeys(access, role));
  const current = chosenSection(visible, params.get("section"));

  return (
    <Stack gap="sm" data-testid="settings-page">
      <Title order={3}>{t("Settings")}</Title>
      {current === null ? (
        <Text c="dimmed" data-testid="settings-none">
          {t("No settings are available to your role")}
        </Text>
      ) : (
        <Group align="flex-start" wrap="nowrap" gap="lg">
          <Stack gap={2} w={220} style={{ flexShrink: 0 }} data-testid="settings-sections">
            {visible.map((s) => (
              <NavLink
                key={s.section}
                label={t(s.label)}
                {...(isNotAvailableYet(s.key)
                  ? { description: t("Not available yet"), c: "dimmed", "data-not-available": true }
                  : {})}
                active={s.section === current.section}
                onClick={() => setParams({ section: s.section })}
                data-testid={`settings-section-${s.section}`}
              />
            ))}
          </Stack>
          <Box style={{ flex: 1, minWidth: 0 }} data-testid={`settings-${current.section}`}>
            {current.component()}
          </Box>
        </Group>
      )}
    </Stack>
  );
}

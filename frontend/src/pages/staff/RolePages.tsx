import { Badge, Group, Loader, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { useServerList } from "../../components/useServerList";
import { isShown } from "../../nav/access";
import { kDestinations } from "../../nav/destinations";

// The pages a role reaches, by role access; the administrator reaches every page.
export function RolePages({ role }: { role: string }) {
  const { t } = useTranslation();
  const list = useServerList<{ roles?: { roleName: string; navKeys: string[] | null }[] | null }>(
    () => api.Get("role-access/list"),
    [],
    "Failed to load role access",
  );
  if (!role) return null;
  if (role === "admin") {
    return (
      <Text size="xs" c="dimmed" data-testid="role-pages">
        {t("The administrator reaches every page.")}
      </Text>
    );
  }
  if (list.loading) return <Loader size="xs" aria-label={t("Loading")} />;
  if (list.error) {
    return (
      <Text size="xs" c="red" data-testid="role-pages-error">
        {t(list.error)}
      </Text>
    );
  }
  const keys = list.data?.roles?.find((r) => r.roleName === role)?.navKeys;
  const allowed = keys ? new Set(keys) : null;
  const pages = kDestinations.filter((d) => allowed !== null && isShown(d, allowed));
  return (
    <div data-testid="role-pages">
      <Text size="xs" c="dimmed" mb={4}>
        {t("Pages this role reaches")}
      </Text>
      {pages.length === 0 ? (
        <Text size="xs" c="dimmed">
          {t("No page is granted to this role")}
        </Text>
      ) : (
        <Group gap={4}>
          {pages.map((d) => (
            <Badge key={d.key} size="xs" variant="light">
              {t(d.label)}
            </Badge>
          ))}
        </Group>
      )}
    </div>
  );
}

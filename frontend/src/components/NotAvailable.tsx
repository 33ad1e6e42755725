import { Center, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";

// The page or section of a destination that is still to come. It calls nothing: there is
// nothing behind it yet.
export function NotAvailable() {
  const { t } = useTranslation();
  return (
    <Center p="xl" data-testid="not-available">
      <Text c="dimmed" size="lg">
        {t("Not available yet")}
      </Text>
    </Center>
  );
}

import { Button, Center, Stack, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";

export function NotFoundPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <Center h="100%">
      <Stack align="center">
        <Title order={2}>{t("Page not found")}</Title>
        <Button onClick={() => navigate("/", { replace: true })}>{t("Go to the start page")}</Button>
      </Stack>
    </Center>
  );
}

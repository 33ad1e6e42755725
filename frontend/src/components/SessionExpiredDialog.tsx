import { Alert, Button, Group, Modal, PasswordInput, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { sessionStore } from "../state/session";
import { login } from "../state/sessionActions";

// Shown over every page when the server ends the employee's session.
export function SessionExpiredDialog() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const expired = sessionStore.use((s) => s.sessionExpired);
  const username = sessionStore.use((s) => s.user?.username ?? "");
  const [password, setPassword] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const close = () => {
    setPassword("");
    setProblem(null);
    sessionStore.set({ sessionExpired: false });
  };

  const signIn = async () => {
    if (password.length < 4) {
      setProblem("Password must be at least 4 characters long");
      return;
    }
    setBusy(true);
    const outcome = await login(username, password);
    setBusy(false);
    if (!outcome.ok) {
      setProblem(outcome.error);
      return;
    }
    close();
    notifications.show({ color: "green", message: t("Signed back in") });
  };

  return (
    <Modal
      opened={expired}
      onClose={() => undefined}
      closeOnClickOutside={false}
      closeOnEscape={false}
      withCloseButton={false}
      title={t("Your session has ended")}
      centered
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void signIn();
        }}
      >
        <Stack>
          <Text size="sm">{t("Enter the password of {{username}} to continue.", { username })}</Text>
          <PasswordInput label={t("Password")} value={password} onChange={(e) => setPassword(e.currentTarget.value)} data-autofocus />
          {problem && <Alert color="red">{t(problem)}</Alert>}
          <Group justify="space-between">
            <Button
              variant="subtle"
              onClick={() => {
                close();
                sessionStore.set({ user: null });
                navigate("/auth/login");
              }}
            >
              {t("Go to login page instead")}
            </Button>
            <Button type="submit" loading={busy}>
              {t("Sign in")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

import { ActionIcon, Alert, Button, Center, Checkbox, Group, Paper, PasswordInput, Stack, Text, TextInput, Title } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import * as bridge from "../bridge";
import { landingPath } from "../lib/setup";
import { secretValue } from "../lib/stores";
import { login } from "../state/sessionActions";

const ignore = () => undefined;

interface SavedUser {
  username: string;
}

function parseUsers(text: string | null): SavedUser[] {
  if (!text) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter((u): u is SavedUser => typeof u?.username === "string") : [];
  } catch {
    return [];
  }
}

function parseSavedName(text: string | null): string | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as { username?: unknown };
    return typeof v?.username === "string" ? v.username : null;
  } catch {
    return null;
  }
}

export function LoginPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [username, setUsername] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(false);
  const [users, setUsers] = useState<SavedUser[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void (async () => {
      const [rememberText, savedText, usersText] = await Promise.all([
        secretValue("remember_me"),
        secretValue("saved_credentials"),
        secretValue("saved_users_list"),
      ]);
      const on = rememberText === "true";
      setRemember(on);
      setUsers(parseUsers(usersText));
      const saved = parseSavedName(savedText);
      if (on && saved) {
        setUsername(saved);
        setSelected(saved);
      }
    })();
  }, []);

  const onUsername = (value: string) => {
    setUsername(value);
    const known = value.trim().length >= 3 ? users.find((u) => u.username === value.trim()) : undefined;
    setSelected(known ? known.username : null);
  };

  const forget = async (name: string) => {
    const next = users.filter((u) => u.username !== name);
    setUsers(next);
    await bridge.SetSecret("saved_users_list", JSON.stringify(next)).catch(ignore);
    if (selected === name) setSelected(null);
  };

  const submit = async () => {
    setBusy(true);
    setProblem(null);
    try {
      const typed = selected ?? username;
      const outcome = await login(typed, password);
      if (!outcome.ok) {
        setProblem(outcome.error);
        return;
      }
      if (remember) {
        await bridge.SetSecret("saved_credentials", JSON.stringify({ username: typed })).catch(ignore);
        if (!users.some((u) => u.username === typed)) {
          await bridge.SetSecret("saved_users_list", JSON.stringify([...users, { username: typed }])).catch(ignore);
        }
      } else {
        await bridge.DeleteSecret("saved_credentials").catch(ignore);
      }
      await bridge.SetSecret("remember_me", JSON.stringify(remember)).catch(ignore);
      navigate(landingPath(outcome.user.role?.name), { replace: true });
      bridge.WindowMaximise().catch(ignore);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Center h="100%">
      <Paper w={420} p="xl" withBorder>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <Stack>
            <Title order={2}>{t("Sign in")}</Title>
            <Text size="sm" c="dimmed">
              {t("Sign in to continue")}
            </Text>
            {selected ? (
              <Group justify="space-between">
                <Text fw={600} data-testid="selected-user">
                  {selected}
                </Text>
                <Group gap="xs">
                  <Button variant="subtle" size="xs" onClick={() => setSelected(null)}>
                    {t("Use another account")}
                  </Button>
                  <ActionIcon variant="subtle" color="red" aria-label={t("Remove this user")} onClick={() => void forget(selected)}>
                    ×
                  </ActionIcon>
                </Group>
              </Group>
            ) : (
              <TextInput label={t("Username")} name="username" value={username} onChange={(e) => onUsername(e.currentTarget.value)} autoFocus />
            )}
            {(selected || username.trim().length >= 3) && (
              <PasswordInput label={t("Password")} name="password" value={password} onChange={(e) => setPassword(e.currentTarget.value)} autoFocus={!!selected} />
            )}
            <Checkbox
              label={t("Remember me")}
              checked={remember}
              onChange={(e) => {
                const on = e.currentTarget.checked;
                setRemember(on);
                if (!on) bridge.DeleteSecret("saved_credentials").catch(ignore);
              }}
            />
            {problem && (
              <Alert color="red" data-testid="login-error">
                {t(problem)}
              </Alert>
            )}
            <Button type="submit" loading={busy}>
              {t("Sign in")}
            </Button>
          </Stack>
        </form>
      </Paper>
    </Center>
  );
}

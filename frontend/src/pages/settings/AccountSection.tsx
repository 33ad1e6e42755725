import { Alert, Button, Center, Group, Loader, Paper, PasswordInput, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type ApiAnswer } from "../../api/client";
import * as bridge from "../../bridge";
import { answerError } from "../../components/ListState";
import { useEntityChange } from "../../live/events";
import { sessionStore, type SessionUser } from "../../state/session";
import { checkPractitioner, practitionerBody, practitionerForm, type Practitioner, type PractitionerForm, type Problem } from "../staff/model";
import { PractitionerFields } from "../staff/PractitionerFields";
import { roleLabel } from "../staff/StaffTab";
import { checkDetails, checkPasswordChange, detailsBody, type AccountDetails, type PasswordChange, type PasswordProblem } from "./accountChecks";

// The account routes answer with both texts; the message is the one meant for people.
const refusal = (answer: ApiAnswer<unknown>, fallback: string) =>
  answer.status >= 200 && answer.status < 300 ? null : answer.message || answer.error || fallback;

// The signed-in employee's own account: details, password, and their practitioner
// identity when one is linked to the account.
export function AccountSection() {
  const { t } = useTranslation();
  const user = sessionStore.use((s) => s.user);
  return (
    <Stack gap="md" data-testid="account-section">
      <Title order={4}>{t("My Profile")}</Title>
      <Text size="sm" c="dimmed">
        {t("Your account and preferences")}
      </Text>
      {user && (
        <>
          <DetailsCard user={user} />
          <PasswordCard uuid={user.uuid} />
          <IdentityCard />
        </>
      )}
    </Stack>
  );
}

function DetailsCard({ user }: { user: SessionUser }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<AccountDetails>({ username: user.username, fullName: user.fullName, phoneNumber: user.phoneNumber ?? "" });
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setForm({ username: user.username, fullName: user.fullName, phoneNumber: user.phoneNumber ?? "" });
  }, [user.uuid]);
  const set = (key: keyof AccountDetails) => (e: { currentTarget: { value: string } }) => {
    const value = e.currentTarget.value;
    setForm((f) => ({ ...f, [key]: value }));
    setProblem(null);
  };
  const save = async () => {
    const found = checkDetails(form);
    setProblem(found);
    if (found) return;
    setBusy(true);
    const answer = await api.Post<Partial<SessionUser>>("auth/update-details", detailsBody(user.uuid, form));
    setBusy(false);
    const error = refusal(answer, "Failed to update account details");
    if (error) {
      setProblem(error);
      return;
    }
    const fresh = answer.data ?? {};
    sessionStore.set((s) => ({ user: s.user ? { ...s.user, ...fresh } : s.user }));
    setForm({ username: fresh.username ?? form.username, fullName: fresh.fullName ?? form.fullName, phoneNumber: fresh.phoneNumber ?? form.phoneNumber });
    notifications.show({ color: "green", message: t("Details updated successfully") });
  };
  return (
    <Paper withBorder p="md" data-testid="account-details">
      <Stack gap="sm">
        <Group justify="space-between">
          <Text fw={600}>{t("Account details")}</Text>
          <Text size="sm" c="dimmed">
            {t(roleLabel(user.role?.name ?? ""))} · {t("Employee number")} {user.employeeNumber}
          </Text>
        </Group>
        <SimpleGrid cols={3}>
          <TextInput label={t("Full name")} withAsterisk value={form.fullName} onChange={set("fullName")} />
          <TextInput label={t("Username")} withAsterisk dir="ltr" value={form.username} onChange={set("username")} />
          <TextInput label={t("Phone")} dir="ltr" value={form.phoneNumber} onChange={set("phoneNumber")} />
        </SimpleGrid>
        {problem && (
          <Alert color="red" data-testid="account-details-error">
            {t(problem)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button loading={busy} onClick={() => void save()}>
            {t("Save details")}
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}

function PasswordCard({ uuid }: { uuid: string }) {
  const { t } = useTranslation();
  const empty: PasswordChange = { currentPassword: "", newPassword: "" };
  const [form, setForm] = useState<PasswordChange>(empty);
  const [problem, setProblem] = useState<PasswordProblem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (key: keyof PasswordChange) => (e: { currentTarget: { value: string } }) => {
    const value = e.currentTarget.value;
    setForm((f) => ({ ...f, [key]: value }));
    setProblem(null);
    setServerError(null);
  };
  const save = async () => {
    const found = checkPasswordChange(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    const answer = await api.Post<{ token?: string }>("auth/change-password", { uuid, ...form });
    setBusy(false);
    const error = refusal(answer, "Failed to change password");
    if (error) {
      setServerError(error);
      return;
    }
    // The change ended the account's other sessions, this window's token included; the
    // answer carries the one this window goes on with (the live channel reconnects with it).
    if (answer.data?.token) await bridge.SetSecret("accessToken", answer.data.token);
    setForm(empty);
    notifications.show({ color: "green", message: t("Password changed successfully") });
  };
  return (
    <Paper withBorder p="md" data-testid="account-password">
      <Stack gap="sm">
        <Text fw={600}>{t("Change password")}</Text>
        <SimpleGrid cols={2}>
          <PasswordInput
            label={t("Current password")}
            autoComplete="current-password"
            value={form.currentPassword}
            onChange={set("currentPassword")}
            error={problem?.field === "currentPassword" ? t(problem.message) : undefined}
          />
          <PasswordInput
            label={t("New password")}
            autoComplete="new-password"
            value={form.newPassword}
            onChange={set("newPassword")}
            error={problem?.field === "newPassword" ? t(problem.message) : undefined}
          />
        </SimpleGrid>
        {(problem || serverError) && (
          <Alert color="red" data-testid="account-password-error">
            {t(problem?.message ?? serverError ?? "")}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button loading={busy} onClick={() => void save()}>
            {t("Change password")}
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}

// The practitioner profile linked to the account, with its photo and signature.
function IdentityCard() {
  const { t } = useTranslation();
  const [state, setState] = useState<{ loading: boolean; profile: Practitioner | null; error: string | null }>({ loading: true, profile: null, error: null });
  const [form, setForm] = useState<PractitionerForm>(practitionerForm(null));
  const [photo, setPhoto] = useState<string | null>(null);
  const [signature, setSignature] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    void api.Get<Practitioner>("practitioners/me").then((answer) => {
      if (!live) return;
      // No profile linked to the account is not a failure.
      if (answer.status === 404) return setState({ loading: false, profile: null, error: null });
      const error = answerError(answer, "Failed to load the practitioner profile");
      const profile = error ? null : (answer.data ?? null);
      setState({ loading: false, profile, error });
      setForm(practitionerForm(profile));
      setPhoto(profile?.image?.filename ?? null);
      setSignature(profile?.signature?.filename ?? null);
    });
    return () => {
      live = false;
    };
  }, [round]);
  useEntityChange("practitioner", (_, data) => {
    if (data.uuid && data.uuid === state.profile?.uuid && !busy) setRound((n) => n + 1);
  });

  const set = <K extends keyof PractitionerForm>(key: K, value: PractitionerForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key) setProblem(null);
  };
  const save = async () => {
    const found = checkPractitioner(form, { kind: "keep" });
    setProblem(found);
    if (found || !state.profile) return;
    setBusy(true);
    const answer = await api.Post<Practitioner>("practitioners/upsert", practitionerBody(form, state.profile));
    setBusy(false);
    const error = answerError(answer, "Failed to save the practitioner");
    if (error) {
      setProblem({ field: "", message: error });
      return;
    }
    notifications.show({ color: "green", message: t("Practitioner profile saved") });
    setRound((n) => n + 1);
  };

  return (
    <Paper withBorder p="md" data-testid="account-identity">
      <Stack gap="sm">
        <Text fw={600}>{t("Practitioner identity")}</Text>
        {state.loading ? (
          <Center py="sm">
            <Loader size="sm" aria-label={t("Loading")} />
          </Center>
        ) : state.error ? (
          <Alert color="red">{t(state.error)}</Alert>
        ) : !state.profile ? (
          <Text size="sm" c="dimmed" data-testid="account-no-identity">
            {t("No practitioner profile is linked to your account.")}
          </Text>
        ) : (
          <>
            <PractitionerFields
              form={form}
              set={set}
              problem={problem}
              photo={photo}
              signature={signature}
              setPhoto={setPhoto}
              setSignature={setSignature}
              showActive={false}
            />
            {problem && (
              <Alert color="red" data-testid="account-identity-error">
                {t(problem.message)}
              </Alert>
            )}
            <Group justify="flex-end">
              <Button loading={busy} onClick={() => void save()}>
                {t("Save profile")}
              </Button>
            </Group>
          </>
        )}
      </Stack>
    </Paper>
  );
}

import { Alert, Button, Divider, Group, Modal, PasswordInput, SegmentedControl, Select, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import {
  checkPractitioner,
  linkableAccounts,
  loginName,
  practitionerBody,
  practitionerForm,
  type LoginChoice,
  type Practitioner,
  type PractitionerForm,
  type Problem,
  type StaffMember,
} from "./model";
import { PractitionerFields } from "./PractitionerFields";
import { roleLabel, useCaller } from "./StaffTab";

// Adds or edits a practitioner profile. The administrator also ties it to a login
// account: a new doctor account made with a user name and password, an existing staff
// account, or none (unlinking the one it had).
export function PractitionerFormModal({
  practitioner,
  practitioners,
  staff,
  opened,
  onClose,
  onSaved,
}: {
  practitioner: Practitioner | null;
  practitioners: Practitioner[];
  staff: StaffMember[];
  opened: boolean;
  onClose: () => void;
  onSaved: (saved: Practitioner) => void;
}) {
  const { t } = useTranslation();
  const caller = useCaller();
  const isAdmin = caller.role === "admin";
  const [form, setForm] = useState<PractitionerForm>(() => practitionerForm(practitioner));
  const [login, setLogin] = useState<LoginChoice>({ kind: "keep" });
  const [photo, setPhoto] = useState<string | null>(null);
  const [signature, setSignature] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!opened) return;
    setForm(practitionerForm(practitioner));
    setLogin({ kind: "keep" });
    setPhoto(practitioner?.image?.filename ?? null);
    setSignature(practitioner?.signature?.filename ?? null);
    setProblem(null);
    setServerError(null);
  }, [opened, practitioner?.uuid]);

  const set = <K extends keyof PractitionerForm>(key: K, value: PractitionerForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key) setProblem(null);
  };
  const linked = practitioner?.employeeUuid ? staff.find((s) => s.uuid === practitioner.employeeUuid) : undefined;
  const candidates = linkableAccounts(staff, practitioners, practitioner?.uuid).filter((s) => s.uuid !== practitioner?.employeeUuid);

  const save = async () => {
    const found = checkPractitioner(form, login);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      let employeeUuid: string | undefined;
      if (login.kind === "new") {
        const made = await api.Post<StaffMember>("staff/upsert", {
          fullName: form.fullName.trim(),
          username: loginName(login.username),
          password: login.password,
          roleName: "doctor",
        });
        const error = answerError(made, "Failed to save the staff account");
        if (error || !made.data?.uuid) {
          setServerError(error ?? "Failed to save the staff account");
          return;
        }
        employeeUuid = made.data.uuid;
        // A retry after a refused profile links the account just made instead of making
        // another.
        setLogin({ kind: "link", employeeUuid });
      } else if (login.kind === "link") {
        employeeUuid = login.employeeUuid;
      }
      const answer = await api.Post<Practitioner>("practitioners/upsert", practitionerBody(form, practitioner, employeeUuid, login.kind === "unlink"));
      const error = answerError(answer, "Failed to save the practitioner");
      if (error || !answer.data) {
        setServerError(error ?? "Failed to save the practitioner");
        return;
      }
      notifications.show({ color: "green", message: t(practitioner ? "Doctor updated" : "Doctor added") });
      onSaved(answer.data);
    } finally {
      setBusy(false);
    }
  };

  const mode = login.kind === "keep" || login.kind === "unlink" ? "none" : login.kind;

  return (
    <Modal opened={opened} onClose={onClose} title={t(practitioner ? "Edit doctor" : "Add doctor")} size="xl" centered data-testid="practitioner-form">
      <Stack gap="sm">
        <PractitionerFields
          form={form}
          set={set}
          problem={problem}
          photo={photo}
          signature={signature}
          setPhoto={setPhoto}
          setSignature={setSignature}
          showActive={isAdmin && practitioner !== null}
        />
        {isAdmin && (
          <>
            <Divider label={t("Login account")} labelPosition="left" />
            {practitioner?.employeeUuid && login.kind !== "unlink" ? (
              <Group justify="space-between" data-testid="practitioner-linked">
                <Text size="sm">
                  {linked
                    ? t("Signs in as {{username}} ({{role}})", { username: linked.username, role: t(roleLabel(linked.roleName)) })
                    : t("Linked account")}
                </Text>
                <Button variant="light" color="red" size="xs" onClick={() => setLogin({ kind: "unlink" })}>
                  {t("Unlink")}
                </Button>
              </Group>
            ) : (
              <Stack gap="xs">
                {login.kind === "unlink" && (
                  <Alert color="yellow" data-testid="practitioner-unlinking">
                    {t("The login account is unlinked when you save.")}
                  </Alert>
                )}
                <SegmentedControl
                  value={mode}
                  onChange={(v) =>
                    setLogin(
                      v === "new"
                        ? { kind: "new", username: "", password: "" }
                        : v === "link"
                          ? { kind: "link", employeeUuid: "" }
                          : login.kind === "unlink"
                            ? login
                            : { kind: "keep" },
                    )
                  }
                  data={[
                    { value: "none", label: t("No login account") },
                    { value: "new", label: t("Create a login account") },
                    { value: "link", label: t("Link a staff account") },
                  ]}
                />
                {login.kind === "new" && (
                  <SimpleGrid cols={2}>
                    <TextInput
                      label={t("Username")}
                      withAsterisk
                      dir="ltr"
                      autoComplete="off"
                      value={login.username}
                      onChange={(e) => setLogin({ ...login, username: e.currentTarget.value })}
                      error={problem?.field === "loginUsername" ? t(problem.message) : undefined}
                    />
                    <PasswordInput
                      label={t("Password")}
                      withAsterisk
                      autoComplete="new-password"
                      value={login.password}
                      onChange={(e) => setLogin({ ...login, password: e.currentTarget.value })}
                      error={problem?.field === "loginPassword" ? t(problem.message) : undefined}
                    />
                  </SimpleGrid>
                )}
                {login.kind === "link" && (
                  <Select
                    label={t("Staff account")}
                    placeholder={t("Choose the staff account to link")}
                    data={candidates.map((s) => ({ value: s.uuid, label: `${s.fullName} (${s.username})` }))}
                    value={login.employeeUuid || null}
                    onChange={(v) => setLogin({ kind: "link", employeeUuid: v ?? "" })}
                    error={problem?.field === "loginAccount" ? t(problem.message) : undefined}
                    nothingFoundMessage={t("No staff account to link")}
                    searchable
                    comboboxProps={{ withinPortal: true }}
                  />
                )}
              </Stack>
            )}
          </>
        )}
        {(problem || serverError) && (
          <Alert color="red" data-testid="practitioner-form-error">
            {t(problem?.message ?? serverError ?? "")}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

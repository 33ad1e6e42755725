import { Alert, Button, Group, Modal, PasswordInput, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ImageField } from "../../components/ImageField";
import { answerError } from "../../components/ListState";
import { canChangeRole, checkStaff, kRoleLabels, rolesForNew, staffBody, type Problem, type StaffForm, type StaffMember } from "./model";
import { RolePages } from "./RolePages";
import { useCaller } from "./StaffTab";

function startingValues(account: StaffMember | null, defaultRole: string): StaffForm {
  return {
    uuid: account?.uuid,
    fullName: account?.fullName ?? "",
    username: account?.username ?? "",
    password: "",
    email: account?.email ?? "",
    phoneNumber: account?.phoneNumber ?? "",
    roleName: account?.roleName ?? defaultRole,
    photoUuid: account?.photoUuid,
  };
}

// Adds or edits a staff account. The role can be changed only where the server allows it
// (never the administrator's, never by a manager).
export function StaffFormModal({
  account,
  staff,
  opened,
  onClose,
  onSaved,
}: {
  account: StaffMember | null;
  staff: StaffMember[];
  opened: boolean;
  onClose: () => void;
  onSaved: (saved: StaffMember) => void;
}) {
  const { t } = useTranslation();
  const caller = useCaller();
  const roles = account ? (canChangeRole(caller, account) ? rolesForNew(caller, staff.filter((s) => s.uuid !== account.uuid)) : [account.roleName]) : rolesForNew(caller, staff);
  const [form, setForm] = useState<StaffForm>(() => startingValues(account, roles[0] ?? "assistant"));
  const [photo, setPhoto] = useState<string | null>(null);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!opened) return;
    setForm(startingValues(account, roles.includes("assistant") ? "assistant" : (roles[0] ?? "assistant")));
    setPhoto(account?.photo?.filename ?? null);
    setProblem(null);
    setServerError(null);
  }, [opened, account?.uuid]);

  const set = <K extends keyof StaffForm>(key: K, value: StaffForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key) setProblem(null);
  };
  const text = (key: "fullName" | "username" | "password" | "email" | "phoneNumber") => ({
    value: form[key],
    onChange: (e: { currentTarget: { value: string } }) => set(key, e.currentTarget.value),
    error: problem?.field === key ? t(problem.message) : undefined,
  });

  const save = async () => {
    const found = checkStaff(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    const answer = await api.Post<StaffMember>("staff/upsert", staffBody(form));
    setBusy(false);
    const error = answerError(answer, "Failed to save the staff account");
    if (error || !answer.data) {
      setServerError(error ?? "Failed to save the staff account");
      return;
    }
    notifications.show({ color: "green", message: t(account ? "Staff account updated" : "Staff account created") });
    onSaved(answer.data);
  };

  return (
    <Modal opened={opened} onClose={onClose} title={t(account ? "Edit staff member" : "Add staff member")} size="lg" centered data-testid="staff-form">
      <Stack gap="sm">
        <SimpleGrid cols={2}>
          <TextInput label={t("Full name")} withAsterisk {...text("fullName")} />
          <TextInput label={t("Username")} withAsterisk dir="ltr" autoComplete="off" {...text("username")} />
          <PasswordInput
            label={t(account ? "New password" : "Password")}
            description={account ? t("Leave empty to keep the current password") : undefined}
            withAsterisk={!account}
            autoComplete="new-password"
            {...text("password")}
          />
          <Select
            label={t("Role")}
            data={roles.map((r) => ({ value: r, label: t(kRoleLabels[r as keyof typeof kRoleLabels] ?? r) }))}
            value={form.roleName}
            onChange={(v) => v && set("roleName", v)}
            allowDeselect={false}
            disabled={roles.length < 2}
            error={problem?.field === "roleName" ? t(problem.message) : undefined}
            comboboxProps={{ withinPortal: true }}
          />
          <TextInput label={t("Email")} dir="ltr" {...text("email")} />
          <TextInput label={t("Phone")} dir="ltr" {...text("phoneNumber")} />
        </SimpleGrid>
        <RolePages role={form.roleName} />
        <ImageField
          label="Photo"
          filename={photo}
          testId="staff-photo"
          onUploaded={(img) => {
            set("photoUuid", img.uuid);
            setPhoto(img.filename);
          }}
        />
        {(problem || serverError) && (
          <Alert color="red" data-testid="staff-form-error">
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

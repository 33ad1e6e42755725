import { ActionIcon, Badge, Button, Group, Menu, Table, Text, Tooltip } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { HistoryModal } from "./HistoryModal";
import { canManage, canSetActive, kRoleLabels, type Caller, type RoleName, type StaffMember } from "./model";
import { StaffFormModal } from "./StaffForm";

export const kStaffFieldLabels: Record<string, string> = {
  fullName: "Full name",
  username: "Username",
  phone: "Phone",
  email: "Email",
  role: "Role",
  photo: "Photo",
  password: "Password",
  active: "Active",
};

export function useCaller(): Caller {
  const uuid = sessionStore.use((s) => s.user?.uuid ?? "");
  const role = sessionStore.use((s) => s.user?.role?.name ?? "");
  return { uuid, role };
}

export function roleLabel(role: string): string {
  return kRoleLabels[role as RoleName] ?? role;
}

export function StaffTab() {
  const { t, i18n } = useTranslation();
  const caller = useCaller();
  const [editing, setEditing] = useState<StaffMember | "new" | null>(null);
  const [history, setHistory] = useState<StaffMember | null>(null);
  const list = useServerList<{ staff?: StaffMember[] | null }>(() => api.Get("staff/list"), [], "Failed to list staff");
  useEntityChange("staff", () => list.reload());
  const rows = list.data?.staff ?? [];

  const setActive = async (s: StaffMember, isActive: boolean) => {
    const answer = await api.Post("staff/set-active", { uuid: s.uuid, isActive });
    const error = answerError(answer, "Failed to update the staff account");
    if (error) notifications.show({ color: "red", message: t(error) });
    else notifications.show({ color: "green", message: t(isActive ? "Account activated" : "Account deactivated") });
    list.reload();
  };

  return (
    <>
      <Group justify="space-between" mb="sm">
        <Text c="dimmed" size="sm">
          {t("Employees and team members")}
        </Text>
        <Button onClick={() => setEditing("new")}>{t("Add staff member")}</Button>
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No staff accounts yet" testId="staff">
        <Table highlightOnHover verticalSpacing="xs" data-testid="staff-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Name")}</Table.Th>
              <Table.Th>{t("Username")}</Table.Th>
              <Table.Th>{t("Role")}</Table.Th>
              <Table.Th>{t("Employee number")}</Table.Th>
              <Table.Th>{t("Last login")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((s) => {
              const manageable = canManage(caller, s);
              return (
                <Table.Tr key={s.uuid} data-testid="staff-row" data-username={s.username}>
                  <Table.Td>
                    <Group gap="sm" wrap="nowrap">
                      <PersonAvatar name={s.fullName} filename={s.photo?.filename} size="sm" />
                      <Text size="sm" fw={500} data-testid="staff-name">
                        {s.fullName}
                      </Text>
                    </Group>
                  </Table.Td>
                  <Table.Td>
                    <Text size="sm" dir="ltr" span>
                      {s.username}
                    </Text>
                  </Table.Td>
                  <Table.Td>{t(roleLabel(s.roleName))}</Table.Td>
                  <Table.Td>{s.employeeNumber}</Table.Td>
                  <Table.Td>{s.lastLoginAt ? formatDateTime(s.lastLoginAt, i18n.language) : t("Never")}</Table.Td>
                  <Table.Td>
                    <Badge color={s.isActive ? "green" : "gray"} variant="light">
                      {t(s.isActive ? "Active" : "Inactive")}
                    </Badge>
                  </Table.Td>
                  <Table.Td>
                    {manageable ? (
                      <Menu position="bottom-end">
                        <Menu.Target>
                          <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: s.fullName })}>
                            ⋯
                          </ActionIcon>
                        </Menu.Target>
                        <Menu.Dropdown>
                          <Menu.Item onClick={() => setEditing(s)}>{t("Edit")}</Menu.Item>
                          {canSetActive(caller, s) && (
                            <Menu.Item onClick={() => void setActive(s, !s.isActive)}>{t(s.isActive ? "Mark inactive" : "Mark active")}</Menu.Item>
                          )}
                          <Menu.Item onClick={() => setHistory(s)}>{t("History")}</Menu.Item>
                        </Menu.Dropdown>
                      </Menu>
                    ) : (
                      <Tooltip label={t("You can't manage this account")}>
                        <Text size="xs" c="dimmed" data-testid="staff-not-manageable">
                          {t("You can't manage this account")}
                        </Text>
                      </Tooltip>
                    )}
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ListState>
      <StaffFormModal
        account={editing === "new" ? null : editing}
        staff={rows}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
      <HistoryModal
        opened={history !== null}
        onClose={() => setHistory(null)}
        entityType="staff"
        entityUuid={history?.uuid ?? ""}
        title={history?.fullName ?? ""}
        fieldLabels={kStaffFieldLabels}
      />
    </>
  );
}

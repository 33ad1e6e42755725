import { ActionIcon, Badge, Button, Group, Menu, Table, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { useEntityChange } from "../../live/events";
import { HistoryModal } from "./HistoryModal";
import { canEditPractitioner, type Practitioner, type StaffMember } from "./model";
import { PractitionerFormModal } from "./PractitionerForm";
import { useCaller } from "./StaffTab";

export const kPractitionerFieldLabels: Record<string, string> = {
  fullName: "Full name",
  fullNameArabic: "Full name (Arabic)",
  specialty: "Specialty",
  specialtyArabic: "Specialty (Arabic)",
  title: "Title",
  ordreNumber: "Ordre number",
  phoneNumber: "Phone",
  secondaryPhoneNumber: "Second phone",
  email: "Email",
  address: "Address",
  bio: "Biography",
  yearsOfExperience: "Years of experience",
  imageUuid: "Photo",
  signatureUuid: "Signature",
  isActive: "Active",
  employeeUuid: "Login account",
};

export function DoctorsTab() {
  const { t } = useTranslation();
  const caller = useCaller();
  const isAdmin = caller.role === "admin";
  const [editing, setEditing] = useState<Practitioner | "new" | null>(null);
  const [history, setHistory] = useState<Practitioner | null>(null);
  const list = useServerList<{ practitioners?: Practitioner[] | null }>(() => api.Get("practitioners/list"), [], "Failed to list practitioners");
  const staff = useServerList<{ staff?: StaffMember[] | null }>(() => api.Get("staff/list"), [], "Failed to list staff");
  useEntityChange("practitioner", () => list.reload());
  useEntityChange("staff", () => staff.reload());
  const rows = list.data?.practitioners ?? [];
  const accounts = staff.data?.staff ?? [];
  const accountOf = (p: Practitioner) => accounts.find((s) => s.uuid === p.employeeUuid);

  const setActive = async (p: Practitioner, isActive: boolean) => {
    const answer = await api.Post("practitioners/set-active", { uuid: p.uuid, isActive });
    const error = answerError(answer, "Failed to update the practitioner");
    if (error) notifications.show({ color: "red", message: t(error) });
    else notifications.show({ color: "green", message: t(isActive ? "Doctor activated" : "Doctor deactivated") });
    list.reload();
  };

  return (
    <>
      <Group justify="space-between" mb="sm">
        <Text c="dimmed" size="sm">
          {t("Doctors and healthcare providers")}
        </Text>
        {/* The server lets the administrator alone add a practitioner. */}
        {isAdmin && <Button onClick={() => setEditing("new")}>{t("Add doctor")}</Button>}
      </Group>
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No doctors yet" testId="doctors">
        <Table highlightOnHover verticalSpacing="xs" data-testid="doctors-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Name")}</Table.Th>
              <Table.Th>{t("Specialty")}</Table.Th>
              <Table.Th>{t("Phone")}</Table.Th>
              <Table.Th>{t("Login account")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((p) => {
              const account = accountOf(p);
              const editable = canEditPractitioner(caller, p);
              return (
                <Table.Tr key={p.uuid} data-testid="doctor-row">
                  <Table.Td>
                    <Group gap="sm" wrap="nowrap">
                      <PersonAvatar name={p.fullName} filename={p.image?.filename} size="sm" />
                      <div>
                        <Text size="sm" fw={500} data-testid="doctor-name">
                          {[p.title, p.fullName].filter(Boolean).join(" ")}
                        </Text>
                        {p.fullNameArabic && (
                          <Text size="xs" c="dimmed" dir="rtl">
                            {p.fullNameArabic}
                          </Text>
                        )}
                      </div>
                    </Group>
                  </Table.Td>
                  <Table.Td>{p.specialty ?? ""}</Table.Td>
                  <Table.Td>
                    <Text size="sm" dir="ltr" span>
                      {p.phoneNumber ?? ""}
                    </Text>
                  </Table.Td>
                  <Table.Td data-testid="doctor-login">
                    {account ? (
                      <Text size="sm" dir="ltr" span>
                        {account.username}
                      </Text>
                    ) : (
                      <Text size="sm" c="dimmed" span>
                        {t(p.employeeUuid ? "Linked account" : "No login account")}
                      </Text>
                    )}
                  </Table.Td>
                  <Table.Td>
                    <Badge color={p.isActive ? "green" : "gray"} variant="light">
                      {t(p.isActive ? "Active" : "Inactive")}
                    </Badge>
                  </Table.Td>
                  <Table.Td>
                    <Menu position="bottom-end">
                      <Menu.Target>
                        <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: p.fullName })}>
                          ⋯
                        </ActionIcon>
                      </Menu.Target>
                      <Menu.Dropdown>
                        {editable && <Menu.Item onClick={() => setEditing(p)}>{t("Edit")}</Menu.Item>}
                        {isAdmin && (
                          <Menu.Item onClick={() => void setActive(p, !p.isActive)}>{t(p.isActive ? "Mark inactive" : "Mark active")}</Menu.Item>
                        )}
                        <Menu.Item onClick={() => setHistory(p)}>{t("History")}</Menu.Item>
                      </Menu.Dropdown>
                    </Menu>
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ListState>
      <PractitionerFormModal
        practitioner={editing === "new" ? null : editing}
        practitioners={rows}
        staff={accounts}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
          staff.reload();
        }}
      />
      <HistoryModal
        opened={history !== null}
        onClose={() => setHistory(null)}
        entityType="practitioner"
        entityUuid={history?.uuid ?? ""}
        title={history?.fullName ?? ""}
        fieldLabels={kPractitionerFieldLabels}
      />
    </>
  );
}

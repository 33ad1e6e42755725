import { ActionIcon, Badge, Button, Group, Menu, Pagination, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api } from "../../api/client";
import { PersonAvatar } from "../../components/Avatar";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { areaBase } from "../../lib/setup";
import { formatDay } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { sessionStore } from "../../state/session";
import { createStore } from "../../state/store";
import { ageOn, displayName, type Pagination as Paging, type Patient } from "./model";
import { PatientFormModal } from "./PatientForm";
import { ConflictMark } from "../conflicts/ConflictDetails";

export const kPerPage = 20;

// The list's search and page outlive the page, so coming back from a record finds them.
export const patientListStore = createStore<{ search: string; page: number }>({ search: "", page: 1 });

export function patientDetailsPath(base: string, uuid: string): string {
  return `${base}/patients/details?uuid=${encodeURIComponent(uuid)}`;
}

export function PatientsPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  const search = patientListStore.use((s) => s.search);
  const page = patientListStore.use((s) => s.page);
  const [typed] = useDebouncedValue(search, 250);
  const [editing, setEditing] = useState<Patient | "new" | null>(null);

  const list = useServerList<{ patients?: Patient[] | null; pagination?: Paging }>(
    () => api.Get("patients/list", { search: typed.trim(), page, perPage: kPerPage }),
    [typed, page],
    "Failed to load patients",
  );
  useEntityChange("patient", () => list.reload());
  const rows = list.data?.patients ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 0;

  const setActive = async (p: Patient, isActive: boolean) => {
    const answer = await api.Post("patients/set-active", { uuid: p.uuid, isActive });
    const error = answerError(answer, "Failed to update the patient");
    if (error) notifications.show({ color: "red", message: t(error) });
    else notifications.show({ color: "green", message: t(isActive ? "Patient activated" : "Patient deactivated") });
    list.reload();
  };

  const remove = (p: Patient) =>
    modals.openConfirmModal({
      title: t("Delete patient"),
      children: <Text size="sm">{t("Delete {{name}}? The record leaves every list.", { name: displayName(p) })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`patients/${encodeURIComponent(p.uuid)}`);
        const error = answerError(answer, "Failed to delete the patient");
        if (error) notifications.show({ color: "red", message: t(error) });
        else notifications.show({ color: "green", message: t("Patient deleted") });
        list.reload();
      },
    });

  const open = (uuid: string) => navigate(patientDetailsPath(base, uuid));

  return (
    <Stack gap="sm" data-testid="patients-page">
      <Group justify="space-between">
        <Title order={3}>{t("Patients List")}</Title>
        <Button onClick={() => setEditing("new")}>{t("New Patient")}</Button>
      </Group>
      <TextInput
        placeholder={t("Search by name, phone or national ID")}
        aria-label={t("Search by name, phone or national ID")}
        value={search}
        onChange={(e) => patientListStore.set({ search: e.currentTarget.value, page: 1 })}
      />
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={typed.trim() ? "No patient matches this search" : "No patients yet"}
        testId="patients"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="patients-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Patient")}</Table.Th>
              <Table.Th>{t("Phone")}</Table.Th>
              <Table.Th>{t("National ID")}</Table.Th>
              <Table.Th>{t("Date of birth")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((p) => {
              const age = p.age ?? ageOn(p.dateOfBirth, new Date());
              return (
                <Table.Tr key={p.uuid} data-testid="patient-row">
                  <Table.Td>
                    <Group gap="sm" wrap="nowrap" style={{ cursor: "pointer" }} onClick={() => open(p.uuid)}>
                      <PersonAvatar name={displayName(p)} filename={p.photo?.filename} size="sm" />
                      <Text size="sm" fw={500} data-testid="patient-name">
                        {displayName(p)}
                      </Text>
                      <ConflictMark flagged={p.hasUnresolvedConflict} />
                    </Group>
                  </Table.Td>
                  <Table.Td>
                    <Text size="sm" dir="ltr" span>
                      {p.phoneNumber ?? ""}
                    </Text>
                  </Table.Td>
                  <Table.Td>{p.nationalId ?? ""}</Table.Td>
                  <Table.Td>
                    {formatDay(p.dateOfBirth, i18n.language)}
                    {age !== null && age !== undefined && (
                      <Text span size="xs" c="dimmed">
                        {" "}
                        ({t("{{count}} years", { count: age })})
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
                        <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: displayName(p) })}>
                          ⋯
                        </ActionIcon>
                      </Menu.Target>
                      <Menu.Dropdown>
                        <Menu.Item onClick={() => open(p.uuid)}>{t("Open record")}</Menu.Item>
                        <Menu.Item onClick={() => setEditing(p)}>{t("Edit")}</Menu.Item>
                        <Menu.Item onClick={() => void setActive(p, !p.isActive)}>
                          {t(p.isActive ? "Mark inactive" : "Mark active")}
                        </Menu.Item>
                        <Menu.Item color="red" onClick={() => remove(p)}>
                          {t("Delete")}
                        </Menu.Item>
                      </Menu.Dropdown>
                    </Menu>
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ListState>
      {totalPages > 1 && (
        <Group justify="center">
          <Pagination total={totalPages} value={page} onChange={(n) => patientListStore.set({ page: n })} />
        </Group>
      )}
      <PatientFormModal
        patient={editing === "new" ? null : editing}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
    </Stack>
  );
}

import { ActionIcon, Badge, Button, Checkbox, Group, Menu, Pagination, Select, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatMoney } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import { createStore } from "../../state/store";
import type { Pagination as Paging } from "../patients/model";
import { BundleModal } from "./BundleModal";
import { ImportServicesModal } from "./ImportServicesModal";
import { kCategories, kDefaultServiceFilter, serviceListQuery, type Service, type ServiceFilter } from "./model";
import { ServiceFormModal } from "./ServiceForm";

// The filter outlives the page, so coming back finds it.
export const serviceFilterStore = createStore<ServiceFilter>(kDefaultServiceFilter);

export const categoryLabel = (value: string) => kCategories.find((c) => c.value === value)?.label ?? value;

export function ServicesPage() {
  const { t, i18n } = useTranslation();
  const filter = serviceFilterStore.use((s) => s);
  const [typed] = useDebouncedValue(filter.search, 250);
  const [editing, setEditing] = useState<Service | "new" | null>(null);
  const [bundle, setBundle] = useState<Service | null>(null);
  const [importing, setImporting] = useState(false);

  const query = serviceListQuery({ ...filter, search: typed });
  const list = useServerList<{ services?: Service[] | null; pagination?: Paging }>(
    () => api.Get("services/list", query),
    [JSON.stringify(query)],
    "Failed to load services",
  );
  // An import arrives as one message for the whole list, so the list is read once.
  useEntityChange("service", () => list.reload());
  const rows = list.data?.services ?? [];
  const totalPages = list.data?.pagination?.totalPages ?? 0;
  const filtered = !!(typed.trim() || filter.category || filter.manualOnly || filter.activeOnly);

  const setActive = async (s: Service, isActive: boolean) => {
    const answer = await api.Post(`services/${encodeURIComponent(s.uuid)}/active`, { isActive });
    const error = answerError(answer, "Failed to update the service");
    notifications.show(
      error ? { color: "red", message: t(error) } : { color: "green", message: t(isActive ? "Service activated" : "Service deactivated") },
    );
    list.reload();
  };

  const remove = (s: Service) =>
    modals.openConfirmModal({
      title: t("Delete service"),
      children: <Text size="sm">{t("Delete the service {{name}}?", { name: s.name })}</Text>,
      labels: { confirm: t("Delete"), cancel: t("Cancel") },
      confirmProps: { color: "red" },
      onConfirm: async () => {
        const answer = await api.Delete(`services/${encodeURIComponent(s.uuid)}`);
        const error = answerError(answer, "Failed to delete the service");
        notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Service deleted") });
        list.reload();
      },
    });

  return (
    <Stack gap="sm" data-testid="services-page">
      <Group justify="space-between">
        <Title order={3}>{t("Services")}</Title>
        <Group gap="xs">
          <Button variant="default" onClick={() => setImporting(true)}>
            {t("Import services")}
          </Button>
          <Button onClick={() => setEditing("new")}>{t("New service")}</Button>
        </Group>
      </Group>
      <Group gap="sm" align="flex-end">
        <TextInput
          style={{ flex: 1 }}
          placeholder={t("Search services by name")}
          aria-label={t("Search services by name")}
          value={filter.search}
          onChange={(e) => serviceFilterStore.set({ search: e.currentTarget.value, page: 1 })}
        />
        <Select
          aria-label={t("Category")}
          placeholder={t("All categories")}
          data={kCategories.map((c) => ({ value: c.value, label: t(c.label) }))}
          value={filter.category || null}
          onChange={(v) => serviceFilterStore.set({ category: v ?? "", page: 1 })}
          clearable
          w={200}
        />
        <Checkbox
          label={t("Added by hand only")}
          checked={filter.manualOnly}
          onChange={(e) => serviceFilterStore.set({ manualOnly: e.currentTarget.checked, page: 1 })}
        />
        <Checkbox
          label={t("Active only")}
          checked={filter.activeOnly}
          onChange={(e) => serviceFilterStore.set({ activeOnly: e.currentTarget.checked, page: 1 })}
        />
      </Group>
      <ListState
        loading={list.loading}
        error={list.error}
        empty={rows.length === 0}
        emptyText={filtered ? "No service matches this search" : "No services yet"}
        testId="services"
      >
        <Table highlightOnHover verticalSpacing="xs" data-testid="services-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Service")}</Table.Th>
              <Table.Th>{t("Category")}</Table.Th>
              <Table.Th>{t("Price")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((s) => (
              <Table.Tr key={s.uuid} data-testid="service-row">
                <Table.Td>
                  <Text size="sm" fw={500} data-testid="service-name">
                    {s.name}
                  </Text>
                  {s.metadata?.shortName && (
                    <Text size="xs" c="dimmed">
                      {s.metadata.shortName}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>{t(categoryLabel(s.category))}</Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" span data-testid="service-price">
                    {formatMoney(s.price, i18n.language)}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Badge color={s.isActive ? "green" : "gray"} variant="light" data-testid="service-status">
                    {t(s.isActive ? "Active" : "Inactive")}
                  </Badge>
                </Table.Td>
                <Table.Td>
                  <Menu position="bottom-end">
                    <Menu.Target>
                      <ActionIcon variant="subtle" aria-label={t("Actions for {{name}}", { name: s.name })}>
                        ⋯
                      </ActionIcon>
                    </Menu.Target>
                    <Menu.Dropdown>
                      <Menu.Item onClick={() => setEditing(s)}>{t("Edit")}</Menu.Item>
                      <Menu.Item onClick={() => setBundle(s)}>{t("Bundle components")}</Menu.Item>
                      <Menu.Item onClick={() => void setActive(s, !s.isActive)}>{t(s.isActive ? "Mark inactive" : "Mark active")}</Menu.Item>
                      <Menu.Item color="red" onClick={() => remove(s)}>
                        {t("Delete")}
                      </Menu.Item>
                    </Menu.Dropdown>
                  </Menu>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      {totalPages > 1 && (
        <Group justify="center">
          <Pagination total={totalPages} value={filter.page} onChange={(n) => serviceFilterStore.set({ page: n })} />
        </Group>
      )}
      <ServiceFormModal
        service={editing === "new" ? null : editing}
        opened={editing !== null}
        onClose={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
      <BundleModal bundle={bundle} onClose={() => setBundle(null)} />
      <ImportServicesModal opened={importing} onClose={() => setImporting(false)} />
    </Stack>
  );
}

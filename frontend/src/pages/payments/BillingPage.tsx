import { Badge, Group, Pagination, Select, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDateTime, formatMoney } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import {
  kPaymentStatuses,
  paymentListFilter,
  paymentListQuery,
  paymentStatusColor,
  paymentStatusLabel,
  type Payment,
  type PaymentList,
  type PaymentListFilter,
} from "./model";
import { PaymentDialog } from "./PaymentSheet";
import { RevenueSummary } from "./RevenueSummary";
import { ConflictMark } from "../conflicts/ConflictDetails";
import { DateField } from "../../components/DateField";

// The payments of the clinic, newest first, with the revenue summary above them; a row
// opens its payment.
export function BillingPage() {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<PaymentListFilter>(() => paymentListFilter());
  const [opened, setOpened] = useState<string | null>(null);
  const set = (patch: Partial<PaymentListFilter>) => setFilter((f) => paymentListFilter({ ...f, page: 1, ...patch }));

  return (
    <Stack gap="md" data-testid="billing-page">
      <Title order={2}>{t("Payments")}</Title>
      <RevenueSummary />
      <Group align="flex-end" wrap="wrap" gap="sm">
        <TextInput
          style={{ flex: 2, minWidth: 200 }}
          label={t("Search")}
          placeholder={t("Patient name or phone")}
          value={filter.search}
          onChange={(e) => set({ search: e.currentTarget.value })}
        />
        <Select
          style={{ flex: 1, minWidth: 150 }}
          label={t("Status")}
          placeholder={t("All statuses")}
          data={kPaymentStatuses.map((s) => ({ value: s.value, label: t(s.label) }))}
          value={filter.status || null}
          onChange={(v) => set({ status: v ?? "" })}
          clearable
          comboboxProps={{ withinPortal: true }}
        />
        <DateField clearable label={t("From")} value={filter.from} onChange={(v) => set({ from: v })} />
        <DateField clearable label={t("To")} value={filter.to} onChange={(v) => set({ to: v })} />
      </Group>
      <PaymentTable filter={filter} onPage={(page) => setFilter((f) => paymentListFilter({ ...f, page }))} onOpen={setOpened} testId="payment-list" />
      <PaymentDialog paymentUuid={opened} onClose={() => setOpened(null)} />
    </Stack>
  );
}

// A page of payments for a filter, read again when any payment changes.
export function PaymentTable({
  filter,
  onPage,
  onOpen,
  testId,
  compact = false,
}: {
  filter: PaymentListFilter;
  onPage: (page: number) => void;
  onOpen: (uuid: string) => void;
  testId: string;
  compact?: boolean;
}) {
  const { t, i18n } = useTranslation();
  const list = useServerList<PaymentList>(() => api.Get("payments/list", paymentListQuery(filter)), [JSON.stringify(filter)], "Failed to list payments");
  useEntityChange("payment", () => list.reload());
  const rows: Payment[] = list.data?.payments ?? [];
  const pages = list.data?.pagination?.totalPages ?? 1;

  return (
    <Stack gap="xs">
      <ListState loading={list.loading} error={list.error} empty={rows.length === 0} emptyText="No payments yet" testId={testId}>
        <Table highlightOnHover verticalSpacing="xs" data-testid={`${testId}-table`}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("Number")}</Table.Th>
              <Table.Th>{t("Date")}</Table.Th>
              {!compact && <Table.Th>{t("Patient")}</Table.Th>}
              {!compact && <Table.Th>{t("Doctor")}</Table.Th>}
              <Table.Th ta="end">{t("Total")}</Table.Th>
              <Table.Th ta="end">{t("Patient's share")}</Table.Th>
              <Table.Th ta="end">{t("Paid")}</Table.Th>
              <Table.Th>{t("Status")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((p) => (
              <Table.Tr key={p.uuid} style={{ cursor: "pointer" }} onClick={() => onOpen(p.uuid)} data-testid="payment-row">
                <Table.Td data-testid="payment-row-number">
                  <bdi>{p.paymentNumber}</bdi> <ConflictMark flagged={p.hasUnresolvedConflict} />
                </Table.Td>
                <Table.Td>{formatDateTime(p.createdAt, i18n.language)}</Table.Td>
                {!compact && <Table.Td>{p.patientName}</Table.Td>}
                {!compact && <Table.Td>{p.practitionerName}</Table.Td>}
                <Table.Td ta="end">
                  <span dir="ltr">{formatMoney(p.totalAmount)}</span>
                </Table.Td>
                <Table.Td ta="end">
                  <span dir="ltr">{formatMoney(p.patientShareAmount)}</span>
                </Table.Td>
                <Table.Td ta="end" data-testid="payment-row-paid">
                  <span dir="ltr">{formatMoney(p.amountPaid)}</span>
                </Table.Td>
                <Table.Td>
                  <Badge color={paymentStatusColor(p.status)} variant="light" data-testid="payment-row-status">
                    {t(paymentStatusLabel(p.status))}
                  </Badge>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ListState>
      {pages > 1 && (
        <Group justify="center">
          <Pagination total={pages} value={filter.page} onChange={onPage} />
        </Group>
      )}
      {list.data?.pagination && rows.length > 0 && (
        <Text size="xs" c="dimmed" ta="center">
          {t("Payments: {{count}}", { count: list.data.pagination.total })}
        </Text>
      )}
    </Stack>
  );
}

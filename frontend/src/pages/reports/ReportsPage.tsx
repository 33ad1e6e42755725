import { Alert, Button, Group, Paper, SegmentedControl, SimpleGrid, Stack, Table, Text, Title, UnstyledButton } from "@mantine/core";
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api } from "../../api/client";
import { DateField } from "../../components/DateField";
import { ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatDay, formatMoney } from "../../lib/format";
import { areaBase } from "../../lib/setup";
import { sessionStore } from "../../state/session";
import { kPaymentMethods } from "../appointments/model";
import { kCategories } from "../services/model";
import { checkRange, kDefaultWindow, kReportWindows, percent, windowDays, type DayRange, type ReportWindow } from "./window";
import type { AppointmentAnalytics, PatientStatistics, RevenueReport } from "./types";

export const kReports = [
  { path: "revenue", label: "Revenue", description: "Revenue and financial reports" },
  { path: "patients", label: "Patient Statistics", description: "Patient demographics and statistics" },
  { path: "appointments", label: "Appointment Analytics", description: "Appointment statistics" },
] as const;
type ReportKind = (typeof kReports)[number]["path"];

// The choice of report.
export function ReportsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  return (
    <Stack gap="sm" data-testid="reports-page">
      <Title order={3}>{t("Reports")}</Title>
      <SimpleGrid cols={{ base: 1, sm: 3 }}>
        {kReports.map((r) => (
          <UnstyledButton key={r.path} onClick={() => navigate(`${base}/reports/${r.path}`)} data-testid={`report-choice-${r.path}`}>
            <Paper withBorder p="md" radius="md">
              <Text fw={600}>{t(r.label)}</Text>
              <Text size="sm" c="dimmed">
                {t(r.description)}
              </Text>
            </Paper>
          </UnstyledButton>
        ))}
      </SimpleGrid>
    </Stack>
  );
}

// The window chooser and the report read over it.
function useReport<T>(kind: ReportKind) {
  const [choice, setChoice] = useState<ReportWindow>(kDefaultWindow);
  const [custom, setCustom] = useState<DayRange>(() => windowDays(kDefaultWindow, new Date()));
  const range = useMemo(() => windowDays(choice, new Date(), custom), [choice, custom]);
  const problem = checkRange(range);
  const report = useServerList<T>(() => api.Get(`reports/${kind}`, { from: range.from, to: range.to }), [kind, range.from, range.to], "Failed to load the report", problem === null);
  return { choice, setChoice, custom, setCustom, range, problem, report };
}

function ReportFrame<T>({ kind, children }: { kind: ReportKind; children: (data: T) => ReactNode }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  const { choice, setChoice, custom, setCustom, range, problem, report } = useReport<T>(kind);
  const title = kReports.find((r) => r.path === kind)!.label;
  return (
    <Stack p="md" gap="sm" data-testid={`report-${kind}`}>
      <Group justify="space-between">
        <Title order={3}>{t(title)}</Title>
        <Button variant="subtle" onClick={() => navigate(`${base}/reports`)}>
          {t("All reports")}
        </Button>
      </Group>
      <SegmentedControl
        value={choice}
        onChange={(v) => setChoice(v as ReportWindow)}
        data={kReportWindows.map((w) => ({ value: w.value, label: t(w.label) }))}
        data-testid="report-window"
        style={{ alignSelf: "flex-start" }}
      />
      {choice === "custom" && (
        <Group gap="sm" align="flex-end">
          <DateField label={t("From")} value={custom.from} onChange={(from) => setCustom({ ...custom, from })} />
          <DateField label={t("To")} value={custom.to} onChange={(to) => setCustom({ ...custom, to })} />
        </Group>
      )}
      {problem ? (
        <Alert color="yellow" data-testid="report-range-problem">
          {t(problem)}
        </Alert>
      ) : (
        <>
          <Text size="sm" c="dimmed" data-testid="report-range">
            {t("From {{from}} to {{to}}", { from: formatDay(range.from, i18n.language), to: formatDay(range.to, i18n.language) })}
          </Text>
          <ListState loading={report.loading} error={report.error} empty={report.data === null} emptyText="No figures for this period" testId="report">
            {report.data !== null && children(report.data)}
          </ListState>
        </>
      )}
    </Stack>
  );
}

function Figure({ label, value, testId }: { label: string; value: ReactNode; testId?: string }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="sm" radius="md" data-testid={testId}>
      <Text size="xs" c="dimmed">
        {t(label)}
      </Text>
      <Text fw={700} size="lg" data-testid={testId && `${testId}-value`}>
        {value}
      </Text>
    </Paper>
  );
}

// A small table of label and figures; an empty list says so.
function Breakdown({ title, head, rows, testId }: { title: string; head: string[]; rows: ReactNode[][]; testId: string }) {
  const { t } = useTranslation();
  return (
    <Stack gap={4}>
      <Title order={5}>{t(title)}</Title>
      {rows.length === 0 ? (
        <Text size="sm" c="dimmed" data-testid={`${testId}-empty`}>
          {t("Nothing in this period")}
        </Text>
      ) : (
        <Table striped verticalSpacing={4} data-testid={testId}>
          <Table.Thead>
            <Table.Tr>
              {head.map((h) => (
                <Table.Th key={h}>{t(h)}</Table.Th>
              ))}
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r, i) => (
              <Table.Tr key={i}>
                {r.map((c, j) => (
                  <Table.Td key={j}>{c}</Table.Td>
                ))}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

const labelIn = (list: readonly { value: string; label: string }[], value: string) => list.find((v) => v.value === value)?.label ?? value;
const kAgeLabels: Record<string, string> = { unknown: "Unknown" };
const kSexLabels: Record<string, string> = { M: "Male", F: "Female", unknown: "Unknown" };
const kIntervals: Record<string, string> = { Daily: "Daily", Weekly: "Weekly", Monthly: "Monthly" };

export function RevenueReportPage() {
  const { t, i18n } = useTranslation();
  // Read left to right inside a right-to-left page, as every amount is.
  const da = (v: number | undefined) => <span dir="ltr">{formatMoney(v ?? 0, i18n.language)}</span>;
  return (
    <ReportFrame<RevenueReport> kind="revenue">
      {(r) => (
        <Stack gap="md">
          <SimpleGrid cols={{ base: 2, md: 4 }}>
            <Figure label="Collected" value={da(r.total)} testId="revenue-total" />
            <Figure label="Billed" value={da(r.billedTotal)} testId="revenue-billed" />
            <Figure label="Outstanding" value={da(r.outstandingTotal)} testId="revenue-outstanding" />
            <Figure label="Amount refunded" value={da(r.refundedTotal)} testId="revenue-refunded" />
            <Figure label="Number of payments" value={r.paymentCount} testId="revenue-payment-count" />
            <Figure label="Invoices" value={r.invoiceCount} testId="revenue-invoice-count" />
            <Figure label="Number of refunds" value={r.refundCount} />
            <Figure
              label="Against the previous period"
              value={typeof r.collectedChange === "number" ? `${r.collectedChange >= 0 ? "+" : ""}${percent(r.collectedChange)}` : t("No earlier collections")}
              testId="revenue-change"
            />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 1, md: 2 }}>
            <Breakdown
              title="Payment methods"
              head={["Payment method", "Amount", "Count"]}
              rows={r.paymentMethods.map((m) => [t(labelIn(kPaymentMethods, m.method)), da(m.amount), m.transactionCount])}
              testId="revenue-methods"
            />
            <Breakdown
              title="By category"
              head={["Category", "Amount"]}
              rows={r.byCategory.map((c) => [t(labelIn(kCategories, c.category)), da(c.total)])}
              testId="revenue-categories"
            />
            <Breakdown
              title="By practitioner"
              head={["Practitioner", "Billed", "Collected", "Outstanding", "Invoices"]}
              rows={r.byPractitioner.map((p) => [p.practitionerName, da(p.billed), da(p.collected), da(p.outstanding), p.invoiceCount])}
              testId="revenue-practitioners"
            />
            <Breakdown
              title="By service"
              head={["Service", "Quantity", "Billed", "Collected"]}
              rows={r.byService.map((s) => [s.label, s.quantity, da(s.billed), da(s.collected)])}
              testId="revenue-services"
            />
            <Breakdown
              title="Outstanding by age (days)"
              head={["Days", "Amount", "Invoices"]}
              rows={r.outstandingAges.map((a) => [a.bucket, da(a.amount), a.invoiceCount])}
              testId="revenue-ages"
            />
            <Breakdown
              title={`${t("Activity")} (${t(kIntervals[r.activityInterval] ?? r.activityInterval)})`}
              head={["Date", "Billed", "Collected"]}
              rows={r.activity.map((a) => [formatDay(a.day, i18n.language), da(a.billed), da(a.collected)])}
              testId="revenue-activity"
            />
          </SimpleGrid>
          <Breakdown
            title="Payments received"
            head={["Date", "Number", "Patient", "Practitioner", "Payment method", "Amount"]}
            rows={r.transactions.map((x) => [
              formatDay(x.paymentDate, i18n.language),
              x.paymentNumber,
              x.patientName,
              x.practitionerName,
              t(labelIn(kPaymentMethods, x.paymentMethod)),
              <Text key="a" size="sm" c={x.isRefund ? "red" : undefined} span>
                {da(x.amount)}
                {x.isRefund ? ` (${t("Refund entry")})` : ""}
              </Text>,
            ])}
            testId="revenue-transactions"
          />
        </Stack>
      )}
    </ReportFrame>
  );
}

export function PatientsReportPage() {
  const { t } = useTranslation();
  return (
    <ReportFrame<PatientStatistics> kind="patients">
      {(r) => (
        <Stack gap="md">
          <SimpleGrid cols={{ base: 1, sm: 3 }}>
            <Figure label="All patients" value={r.total} testId="patients-total" />
            <Figure label="Active patients" value={r.active} testId="patients-active" />
            <Figure label="New in this period" value={r.newInPeriod} testId="patients-new" />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 1, md: 2 }}>
            <Breakdown title="By age" head={["Age", "Patients"]} rows={r.byAge.map((b) => [t(kAgeLabels[b.label] ?? b.label), b.count])} testId="patients-age" />
            <Breakdown title="By sex" head={["Sex", "Patients"]} rows={r.bySex.map((b) => [t(kSexLabels[b.label] ?? b.label), b.count])} testId="patients-sex" />
          </SimpleGrid>
        </Stack>
      )}
    </ReportFrame>
  );
}

export function AppointmentsReportPage() {
  const { i18n } = useTranslation();
  return (
    <ReportFrame<AppointmentAnalytics> kind="appointments">
      {(r) => (
        <Stack gap="md">
          <SimpleGrid cols={{ base: 2, md: 4 }}>
            <Figure label="Appointments" value={r.total} testId="appointments-total" />
            <Figure label="Walk-ins" value={r.walkIns} testId="appointments-walk-ins" />
            <Figure label="No-show rate" value={percent(r.noShowRate)} testId="appointments-no-show-rate" />
            <Figure label="Cancellation rate" value={percent(r.cancellationRate)} testId="appointments-cancellation-rate" />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 2, md: 6 }}>
            <Figure label="Waiting" value={r.scheduled} />
            <Figure label="Checked In" value={r.arrived} />
            <Figure label="In Consultation" value={r.inConsultation} />
            <Figure label="Completed" value={r.done} />
            <Figure label="No Show" value={r.noShow} />
            <Figure label="Cancelled" value={r.cancelled} />
          </SimpleGrid>
          <Breakdown title="Appointments per day" head={["Date", "Appointments"]} rows={r.volume.map((v) => [formatDay(v.day, i18n.language), v.count])} testId="appointments-volume" />
        </Stack>
      )}
    </ReportFrame>
  );
}

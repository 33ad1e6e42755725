import { Alert, Badge, Button, Group, Loader, Paper, ScrollArea, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { call } from "../../bridge";
import type { imports } from "../../bridge/generated";
import type { Envelope } from "../../bridge/types";
import { answerError } from "../../components/ListState";
import { backupMethodAvailable, kNotAvailable, runBackupNow } from "../../lib/backupChannel";
import { toBase64 } from "../../lib/upload";
import { kVisitTypes } from "../appointments/model";
import { checkPatient, displayName, duplicateQuery, type DuplicateCandidate } from "../patients/model";
import {
  hasRowsToRedo,
  importLanguage,
  allergensOf,
  isEmptyPreview,
  kDuplicateChecksPerRequest,
  patientFormOf,
  rowsToExport,
  runImport,
  type Created,
  type ImportOutcome,
  type ImportPreview,
  type ImportedPatient,
} from "./importFlow";
import type { SheetKind } from "./importSheets";

// In the program's own window the file dialog is the program's; in a browser the page
// reads the file itself and hands its bytes over.
const inProgramWindow = () => Boolean(window.webkit?.messageHandlers?.norvessa);

const kStageText: Record<SheetKind, string> = {
  patients: "Creating patients... ({{done}}/{{total}})",
  consultations: "Creating past visits... ({{done}}/{{total}})",
  appointments: "Creating appointments... ({{done}}/{{total}})",
};

type DuplicateState = { checking: boolean; error: string | null; rows: { row: ImportedPatient; candidates: DuplicateCandidate[] }[] };

function failureText(answer: Envelope<unknown> | null | undefined, fallback: string): string {
  return answer?.error ? `${answer.message || fallback}: ${answer.error}` : answer?.message || fallback;
}

function readBytes(file: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read the selected file"));
    reader.readAsArrayBuffer(file);
  });
}

async function created(path: string, body: Record<string, unknown>, fallback: string): Promise<Created> {
  const answer = await api.Post<{ uuid?: string }>(path, body);
  const error = answerError(answer, fallback);
  if (error) return { error };
  return answer.data?.uuid ? { uuid: answer.data.uuid } : { error: fallback };
}

// New patients in one request, each row answered on its own; a refused request answers
// every row with its text.
async function createPatients(bodies: Record<string, unknown>[]): Promise<Created[]> {
  const fallback = "Failed to create the patient";
  const answer = await api.Post<{ results?: { uuid?: string; error?: string }[] | null }>("patients/create-batch", {
    patients: bodies,
  });
  const error = answerError(answer, fallback);
  if (error) return bodies.map(() => ({ error }));
  const results = answer.data?.results ?? [];
  return bodies.map((_, i) => {
    const r = results[i];
    return r?.uuid ? { uuid: r.uuid } : { error: r?.error || fallback };
  });
}

function RowsTable({ head, rows, testId }: { head: string[]; rows: ReactNode[][]; testId: string }) {
  const { t } = useTranslation();
  return (
    <ScrollArea.Autosize mah={260}>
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
            <Table.Tr key={i} data-testid={`${testId}-row`}>
              {r.map((c, j) => (
                <Table.Td key={j}>{c}</Table.Td>
              ))}
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </ScrollArea.Autosize>
  );
}

// "Import": patients, past visits and appointments brought over from a filled template.
export function ImportSection() {
  const { t, i18n } = useTranslation();
  const language = importLanguage(i18n.language);
  const fileInput = useRef<HTMLInputElement>(null);
  const stop = useRef(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [duplicates, setDuplicates] = useState<DuplicateState>({ checking: false, error: null, rows: [] });
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState<"template" | "parse" | "backup" | "export" | null>(null);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ stage: SheetKind; done: number; total: number } | null>(null);
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);
  const canBackUp = backupMethodAvailable("RunBackupNow");

  const saveTemplate = async () => {
    setProblem(null);
    setBusy("template");
    try {
      const answer = await call<Envelope<string>>("DownloadImportTemplate", language);
      if (!answer?.success) return setProblem(failureText(answer, "Failed to write the template file"));
      if (answer.data) notifications.show({ color: "green", message: t("Template saved to {{path}}", { path: answer.data }) });
    } catch (e) {
      setProblem(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(null);
    }
  };

  const checkDuplicates = async (rows: ImportedPatient[]) => {
    setDuplicates({ checking: true, error: null, rows: [] });
    const found: DuplicateState["rows"] = [];
    // A row the form's checks refuse is not imported, so it has no duplicate to warn of.
    const asked = rows.flatMap((row) => {
      const form = patientFormOf(row);
      const query = checkPatient(form) ? null : duplicateQuery(form);
      return query ? [{ row, query }] : [];
    });
    for (let i = 0; i < asked.length; i += kDuplicateChecksPerRequest) {
      const chunk = asked.slice(i, i + kDuplicateChecksPerRequest);
      const answer = await api.Post<{ results?: { candidates?: DuplicateCandidate[] | null }[] | null }>(
        "patients/check-duplicates-batch",
        { patients: chunk.map((c) => c.query) },
      );
      const error = answerError(answer, "Failed to check for duplicates");
      if (error) return setDuplicates({ checking: false, error, rows: found });
      chunk.forEach(({ row }, j) => {
        const candidates = answer.data?.results?.[j]?.candidates ?? [];
        if (candidates.length > 0) found.push({ row, candidates });
      });
    }
    setDuplicates({ checking: false, error: null, rows: found });
  };

  const parse = async (base64: string | null) => {
    setProblem(null);
    setBusy("parse");
    try {
      const answer = await call<Envelope<ImportPreview>>("PickAndParseImportFile", language, base64);
      if (!answer?.success) return setProblem(failureText(answer, "Failed to parse the import file"));
      if (isEmptyPreview(answer.data)) return; // cancelled, or a file holding nothing
      const next = answer.data!;
      setPreview(next);
      setOutcome(null);
      setProgress(null);
      void checkDuplicates(next.patients ?? []);
    } catch (e) {
      setProblem(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(null);
    }
  };

  const choose = () => {
    if (inProgramWindow()) return void parse(null);
    fileInput.current?.click();
  };

  const fileChosen = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = "";
    if (!file) return;
    try {
      await parse(toBase64(await readBytes(file)));
    } catch (e) {
      setProblem(e instanceof Error ? e.message : String(e));
    }
  };

  const backUp = async () => {
    setBusy("backup");
    const answer = await runBackupNow();
    setBusy(null);
    const error = answerError(answer, "Failed to run the backup");
    notifications.show(error ? { color: "red", message: t(error) } : { color: "green", message: t("Backup complete") });
  };

  const start = async () => {
    if (!preview) return;
    stop.current = false;
    setRunning(true);
    setOutcome(null);
    const translate = i18n.getFixedT(language);
    try {
      const out = await runImport(preview, language, {
        createPatients,
        createConsultation: (body) => created("consultations/upsert", body, "Failed to create the consultation"),
        createAppointment: (body) => created("appointments/upsert", body, "Failed to create the appointment"),
        createAllergy: (body) => created("patients/allergies/upsert", body, "Failed to save the allergy"),
        stopped: () => stop.current,
        progress: (stage, done, total) => setProgress({ stage, done, total }),
        translate: (text) => translate(text),
      });
      setOutcome(out);
    } finally {
      setRunning(false);
    }
  };

  const exportFailures = async () => {
    if (!preview) return;
    setBusy("export");
    try {
      const request: imports.ExportFailedImportsRequest = { rows: rowsToExport(preview, outcome), locale: language };
      const answer = await call<Envelope<string>>("ExportFailedImports", request);
      if (!answer?.success) return setProblem(failureText(answer, "Failed to write the failed-imports file"));
      if (answer.data) notifications.show({ color: "green", message: t("Failed rows saved to {{path}}", { path: answer.data }) });
    } catch (e) {
      setProblem(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(null);
    }
  };

  const counts = preview && {
    patients: preview.patients?.length ?? 0,
    consultations: preview.consultations?.length ?? 0,
    appointments: preview.appointments?.length ?? 0,
    issues: preview.issues?.length ?? 0,
    allergies: (preview.patients ?? []).reduce((n, p) => n + allergensOf(p.allergies).length, 0),
  };
  const failedRows = outcome ? [...(preview?.issues ?? []).filter((i) => i.severity === "error").map((i) => ({ sheet: i.sheet, rowNumber: i.rowNumber, reason: i.message })), ...outcome.failed] : [];

  return (
    <Stack gap="sm" data-testid="import-section">
      <Title order={4}>{t("Import")}</Title>
      <Text size="sm" c="dimmed">
        {t("Bring patients, past visits and upcoming appointments over from another system with the import template.")}
      </Text>
      <Group>
        <Button variant="default" onClick={saveTemplate} loading={busy === "template"} data-testid="import-template">
          {t("Download the import template")}
        </Button>
        <Button onClick={choose} loading={busy === "parse"} disabled={running} data-testid="import-choose">
          {t("Choose file")}
        </Button>
        <input ref={fileInput} type="file" accept=".xlsx" hidden data-testid="import-file" onChange={(e) => void fileChosen(e.currentTarget.files?.[0])} />
      </Group>
      {problem && (
        <Alert color="red" data-testid="import-error">
          {t(problem)}
        </Alert>
      )}

      {preview && counts && (
        <Paper withBorder p="md" radius="md" data-testid="import-review">
          <Stack gap="sm">
            <Alert color="blue" data-testid="import-nothing-yet">
              {t("Nothing is created yet -- check this looks right first.")}
            </Alert>
            <Group gap="xs">
              <Badge variant="light" data-testid="import-count-patients">{t("{{count}} patient(s)", { count: counts.patients })}</Badge>
              <Badge variant="light" data-testid="import-count-consultations">{t("{{count}} past visit(s)", { count: counts.consultations })}</Badge>
              <Badge variant="light" data-testid="import-count-appointments">{t("{{count}} appointment(s)", { count: counts.appointments })}</Badge>
              {counts.allergies > 0 && (
                <Badge variant="light" color="orange" data-testid="import-count-allergies">
                  {t("{{count}} allergy(ies) to record", { count: counts.allergies })}
                </Badge>
              )}
              {(preview.knownPatients?.length ?? 0) > 0 && (
                <Badge variant="light" color="teal" data-testid="import-count-known">
                  {t("{{count}} patient(s) already imported", { count: preview.knownPatients!.length })}
                </Badge>
              )}
              {counts.issues > 0 && (
                <Badge variant="light" color="red" data-testid="import-count-issues">{t("{{count}} row(s) refused", { count: counts.issues })}</Badge>
              )}
            </Group>
            {counts.patients > 0 && (
              <RowsTable
                head={["Row", "Import ID", "Name", "Date of birth", "Phone"]}
                rows={preview.patients!.map((p) => [p.rowNumber, p.importId, displayName(p), p.dateOfBirth ?? "", p.phoneNumber ?? ""])}
                testId="import-patients"
              />
            )}
            {counts.consultations > 0 && (
              <RowsTable
                head={["Row", "Import ID", "Date", "Time", "Motif"]}
                rows={preview.consultations!.map((c) => [c.rowNumber, c.patientImportId, c.consultationDate, c.consultationTime, c.motif ?? ""])}
                testId="import-consultations"
              />
            )}
            {counts.appointments > 0 && (
              <RowsTable
                head={["Row", "Import ID", "Date", "Time", "Visit type"]}
                rows={preview.appointments!.map((a) => [a.rowNumber, a.patientImportId, a.scheduledDate, a.scheduledTime, a.visitType ? t(kVisitTypes.find((v) => v.value === a.visitType)?.label ?? a.visitType) : ""])}
                testId="import-appointments"
              />
            )}
            {counts.issues > 0 && (
              <RowsTable head={["Sheet", "Row", "Reason"]} rows={preview.issues!.map((i) => [i.sheet, i.rowNumber, i.message])} testId="import-issues" />
            )}

            {duplicates.checking && (
              <Group gap="xs" data-testid="import-duplicates-checking">
                <Loader size="xs" />
                <Text size="sm">{t("Looking for patients already on file...")}</Text>
              </Group>
            )}
            {duplicates.error && (
              <Alert color="red" data-testid="import-duplicates-error">
                {t(duplicates.error)}
              </Alert>
            )}
            {duplicates.rows.length > 0 && (
              <Alert color="yellow" title={t("Possible duplicates")} data-testid="import-duplicates">
                <Stack gap={4}>
                  <Text size="sm">{t("Importing will create new, separate records for these -- merge them with the existing patient afterward if needed.")}</Text>
                  {duplicates.rows.map(({ row, candidates }) => (
                    <Text size="sm" key={row.rowNumber} data-testid="import-duplicate">
                      <b>{t("Row {{row}}", { row: row.rowNumber })}</b> {displayName(row)} →{" "}
                      {candidates.map((c) => `${displayName(c)} (${c.matchReasons.map((r) => t(r)).join(", ")})`).join("; ")}
                    </Text>
                  ))}
                </Stack>
              </Alert>
            )}

            <Group>
              {canBackUp ? (
                <Button variant="default" onClick={backUp} loading={busy === "backup"} disabled={running} data-testid="import-backup">
                  {t("Back up now")}
                </Button>
              ) : (
                <Button variant="default" disabled data-testid="import-backup">
                  {t("Back up now")} — {t(kNotAvailable)}
                </Button>
              )}
              {running ? (
                <Button color="red" onClick={() => (stop.current = true)} data-testid="import-stop">
                  {t("Stop")}
                </Button>
              ) : (
                <Button onClick={start} disabled={outcome !== null || counts.patients + counts.consultations + counts.appointments === 0} data-testid="import-start">
                  {t("Start import")}
                </Button>
              )}
            </Group>
            {progress && running && (
              <Group gap="xs" data-testid="import-progress">
                <Loader size="xs" />
                <Text size="sm">{t(kStageText[progress.stage], { done: progress.done, total: progress.total })}</Text>
              </Group>
            )}

            {outcome && (
              <Stack gap="xs" data-testid="import-result">
                <Alert color={outcome.failed.length || outcome.stopped ? "yellow" : "green"}>
                  <Text size="sm" data-testid="import-result-text">
                    {t("Created {{patients}} patient(s), {{consultations}} past visit(s), {{appointments}} appointment(s).", { patients: outcome.patients, consultations: outcome.consultations, appointments: outcome.appointments })}
                  </Text>
                  {outcome.stopped && (
                    <Text size="sm" data-testid="import-stopped">
                      {t("Import stopped: {{count}} row(s) were not tried.", { count: outcome.notTried.length })}
                    </Text>
                  )}
                  {failedRows.length > 0 && (
                    <Text size="sm" data-testid="import-failed-count">
                      {t("{{count}} row(s) failed.", { count: failedRows.length })}
                    </Text>
                  )}
                  {(outcome.allergyFailures ?? []).map((failure) => (
                    <Text size="sm" key={failure} data-testid="import-allergy-failed">
                      {t("Allergy not recorded: {{reason}}", { reason: failure })}
                    </Text>
                  ))}
                </Alert>
                {failedRows.length > 0 && (
                  <RowsTable head={["Sheet", "Row", "Reason"]} rows={failedRows.map((f) => [f.sheet, f.rowNumber, f.reason])} testId="import-failed" />
                )}
                {hasRowsToRedo(preview, outcome) && (
                  <Group>
                    <Button variant="default" onClick={exportFailures} loading={busy === "export"} data-testid="import-export-failed">
                      {t("Export failed rows")}
                    </Button>
                  </Group>
                )}
              </Stack>
            )}
          </Stack>
        </Paper>
      )}
    </Stack>
  );
}

import {
  ActionIcon,
  Alert,
  Autocomplete,
  Badge,
  Button,
  Checkbox,
  Divider,
  Group,
  Loader,
  Paper,
  ScrollArea,
  Select,
  SimpleGrid,
  Stack,
  Table,
  Text,
  Textarea,
  TextInput,
  UnstyledButton,
} from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { doseText, fullPosologyText, kDoseSuggestions, kDurationSuggestions, kIntakeLabels, kMealTimingLabels } from "../../print/posology";
import { queryClient } from "../../state/queryClient";
import { stationStore } from "../../state/station";
import { isSampleEdition, kSampleCatalogueNotice, type DrugStats } from "../drugs/model";
import { ReviewDialog, type Review } from "./ReviewDialog";
import { loadPrintFacts } from "./printFacts";
import { handOver } from "./PrescriptionDetails";
import {
  checkLine,
  checkUncheckedLines,
  createBody,
  decide,
  drugName,
  lineFromDrug,
  lineKey,
  lineRefusal,
  newLine,
  prescriptionRefusal,
  type Draft,
  type DraftLine,
  type Drug,
  type MealTiming,
  type Prescription,
} from "./model";
import { NumberField } from "../../components/NumberField";

// Who and what the prescription is written for.
export interface PrescriptionTarget {
  consultationUuid: string;
  patientUuid: string;
  practitionerUuid?: string;
  diagnosis?: string;
}

// A form started from an earlier prescription.
export interface PrescriptionStart {
  duplicatedFromUuid?: string;
  items: DraftLine[];
  diagnosis?: string;
  notes?: string;
  overallDuration?: string;
}

type Intake = keyof typeof kIntakeLabels;

const lineNames = (items: DraftLine[]) => Object.fromEntries(items.map((l, i) => [lineKey(i), drugName(l)]));
const kIntakes = Object.keys(kIntakeLabels) as Intake[];

export function useInteractionClasses(): { uuid: string; name: string }[] {
  return (
    useQuery({
      queryKey: ["drugs", "interaction-classes"],
      queryFn: async () => {
        const answer = await api.Get<{ uuid: string; name: string }[]>("drugs/interaction-classes");
        return answer.status === 200 && Array.isArray(answer.data) ? answer.data : [];
      },
      staleTime: 5 * 60 * 1000,
    }, queryClient).data ?? []
  );
}

// Whether the catalogue in use is the built-in sample, whose checks know only a few drugs.
function useSampleCatalogue(): boolean {
  const edition = useQuery(
    {
      queryKey: ["drugs", "stats", "edition"],
      queryFn: async () => {
        const answer = await api.Get<DrugStats>("drugs/stats");
        return answer.status === 200 ? (answer.data?.catalogEdition ?? "") : "";
      },
      staleTime: 60 * 1000,
    },
    queryClient,
  ).data;
  return isSampleEdition(edition);
}

export function PrescriptionForm({
  target,
  start,
  onSaved,
  onCancel,
}: {
  target: PrescriptionTarget;
  start?: PrescriptionStart;
  onSaved: (saved: Prescription) => void;
  onCancel?: () => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<Draft>(() => ({
    consultationUuid: target.consultationUuid,
    patientUuid: target.patientUuid,
    practitionerUuid: target.practitionerUuid,
    duplicatedFromUuid: start?.duplicatedFromUuid,
    diagnosis: start?.diagnosis ?? target.diagnosis ?? "",
    notes: start?.notes ?? "",
    overallDuration: start?.overallDuration ?? "",
    items: start?.items ?? [],
  }));
  const [line, setLine] = useState<DraftLine>(newLine);
  const [lineError, setLineError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  // A review of one line about to be added, or of the copied lines before a save.
  const [review, setReview] = useState<(Review & { confirm: "add" | "save" }) | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const classes = useInteractionClasses();
  const sample = useSampleCatalogue();
  // The lines that passed the checks in this form; a line copied in from an earlier
  // prescription has not, and is checked before the prescription is saved.
  const checked = useRef(new WeakSet<DraftLine>());

  const setField = <K extends keyof DraftLine>(key: K, value: DraftLine[K]) => setLine((l) => ({ ...l, [key]: value }));
  const pick = (drug: Drug) => {
    setLine(lineFromDrug(drug));
    setLineError(null);
  };
  // Typing over a catalogue drug's DCI or brand makes the line a typed one.
  const typeText = (key: "dci" | "brand", value: string) => setLine((l) => ({ ...l, [key]: value, drugUuid: undefined, drugList: undefined, drugStatus: undefined }));

  const addNow = (l: DraftLine) => {
    checked.current.add(l);
    setDraft((d) => ({ ...d, items: [...d.items, l] }));
    setLine(newLine());
    setLineError(null);
  };

  const add = async () => {
    const refusal = lineRefusal(line);
    if (refusal) {
      setLineError(refusal);
      return;
    }
    setLineError(null);
    setChecking(true);
    try {
      const candidate = { ...line };
      const outcome = await checkLine(api, draft.patientUuid, candidate, draft.items);
      if (decide(outcome) === "add") {
        addNow(candidate);
        return;
      }
      setReview({ entries: [{ line: candidate, outcome }], others: lineNames(draft.items), lines: draft.items, confirm: "add" });
    } finally {
      setChecking(false);
    }
  };

  const save = async () => {
    const refusal = prescriptionRefusal(draft);
    if (refusal) {
      setError(refusal);
      return;
    }
    setError(null);
    setSaving(true);
    try {
      const found = await checkUncheckedLines(api, draft.patientUuid, draft.items, (l) => checked.current.has(l));
      if (found.length > 0) {
        setReview({ entries: found, others: lineNames(draft.items), lines: draft.items, confirm: "save" });
        return;
      }
      draft.items.forEach((l) => checked.current.add(l));
    } finally {
      setSaving(false);
    }
    await send();
  };

  const send = async () => {
    setSaving(true);
    try {
      // The printed prescription's age, weight, height, place and day go with the save.
      const facts = await loadPrintFacts(api, draft.consultationUuid, draft.patientUuid);
      const answer = await api.Post<Prescription>("prescriptions/create", { ...facts, ...createBody(draft) });
      const failed = answerError(answer, "Failed to save the prescription");
      if (failed || !answer.data) {
        setError(failed ?? "Failed to save the prescription");
        return;
      }
      notifications.show({ color: "green", message: t("Prescription saved") });
      onSaved(answer.data);
      if (stationStore.get().station?.settings?.printing?.printPrescriptionAutomatically) void handOver("print", answer.data.uuid, t);
    } finally {
      setSaving(false);
    }
  };

  const doses = [...new Set([...(line.form ? ["1", "2", "1/2"].map((n) => doseText(n, line.form)) : []), ...kDoseSuggestions])];

  return (
    <Stack gap="sm" data-testid="prescription-form">
      {sample && (
        <Alert color="orange" data-testid="sample-catalogue">
          {t(kSampleCatalogueNotice)}
        </Alert>
      )}
      <DrugPicker onPick={pick} />
      <Paper withBorder p="sm" data-testid="line-editor">
        <Stack gap="xs">
          <SimpleGrid cols={4}>
            <TextInput label={t("Molecule (DCI)")} value={line.dci} onChange={(e) => typeText("dci", e.currentTarget.value)} dir="ltr" />
            <TextInput label={t("Brand")} value={line.brand ?? ""} onChange={(e) => typeText("brand", e.currentTarget.value)} dir="ltr" />
            <TextInput label={t("Form")} value={line.form ?? ""} onChange={(e) => setField("form", e.currentTarget.value || undefined)} dir="ltr" />
            <TextInput label={t("Strength")} value={line.strength ?? ""} onChange={(e) => setField("strength", e.currentTarget.value || undefined)} dir="ltr" />
          </SimpleGrid>
          <SimpleGrid cols={4}>
            <Autocomplete label={t("Dose")} data={doses} value={line.dose} onChange={(v) => setField("dose", v)} dir="ltr" comboboxProps={{ withinPortal: true }} />
            <NumberField
              label={t("Quantity")}
              min={1}
              decimals={0}
              value={Number.isNaN(line.quantity) ? "" : line.quantity}
              onChange={(v) => setField("quantity", typeof v === "number" ? v : Number.NaN)}
            />
            <Autocomplete
              label={t("Duration")}
              data={[...kDurationSuggestions]}
              value={line.duration}
              onChange={(v) => setField("duration", v)}
              dir="ltr"
              comboboxProps={{ withinPortal: true }}
            />
            <NumberField
              label={t("Renewals")}
              min={0}
              decimals={0}
              value={Number.isNaN(line.renewals) ? "" : line.renewals}
              onChange={(v) => setField("renewals", typeof v === "number" ? v : Number.NaN)}
            />
          </SimpleGrid>
          <Group gap="md" align="flex-end">
            <Stack gap={4}>
              <Text size="sm" fw={500}>
                {t("Intake times")}
              </Text>
              <Group gap="sm" dir="ltr">
                {kIntakes.map((k) => (
                  <Checkbox key={k} label={kIntakeLabels[k]} checked={line[k]} disabled={line.asNeeded} onChange={(e) => setField(k, e.currentTarget.checked)} />
                ))}
              </Group>
            </Stack>
            <Checkbox label={t("As needed")} checked={line.asNeeded} onChange={(e) => setField("asNeeded", e.currentTarget.checked)} />
            {line.asNeeded && (
              <TextInput
                label={t("When")}
                placeholder="si besoin"
                value={line.asNeededLabel ?? ""}
                onChange={(e) => setField("asNeededLabel", e.currentTarget.value || undefined)}
                dir="ltr"
              />
            )}
            <Select
              label={t("Meal timing")}
              data={(Object.keys(kMealTimingLabels) as MealTiming[]).map((m) => ({ value: m, label: kMealTimingLabels[m] }))}
              value={line.mealTiming}
              onChange={(v) => setField("mealTiming", (v as MealTiming) ?? "none")}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
              w={160}
            />
          </Group>
          <Group gap="md" align="flex-end">
            <TextInput
              style={{ flex: 1 }}
              label={t("Instructions")}
              value={line.instructions ?? ""}
              onChange={(e) => setField("instructions", e.currentTarget.value || undefined)}
              dir="ltr"
            />
            <Checkbox label={t("Do not substitute")} checked={line.doNotSubstitute} onChange={(e) => setField("doNotSubstitute", e.currentTarget.checked)} mb={8} />
          </Group>
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm" c="dimmed" dir="ltr" ta="start" data-testid="line-posology">
              {line.dose.trim() ? fullPosologyText(line) : ""}
            </Text>
            <Button variant="light" loading={checking} onClick={() => void add()}>
              {t("Add to prescription")}
            </Button>
          </Group>
          {lineError && (
            <Alert color="red" data-testid="line-error">
              {t(lineError)}
            </Alert>
          )}
        </Stack>
      </Paper>

      <Divider label={t("Prescribed drugs")} labelPosition="left" />
      {draft.items.length === 0 ? (
        <Text size="sm" c="dimmed" ta="center" data-testid="draft-lines-empty">
          {t("No drug added yet")}
        </Text>
      ) : (
        <Table verticalSpacing={4} data-testid="draft-lines">
          <Table.Tbody>
            {draft.items.map((l, i) => (
              <Table.Tr key={i} data-testid="draft-line">
                <Table.Td>
                  <Text size="sm" fw={500} dir="ltr" ta="start">
                    {drugName(l)}
                  </Text>
                  <Text size="xs" c="dimmed" dir="ltr" ta="start">
                    {[l.form, l.strength].filter(Boolean).join(" · ")}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" dir="ltr" ta="start" data-testid="draft-line-posology">
                    {fullPosologyText(l)}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="xs" c="dimmed">
                    {t("Qty {{count}}", { count: l.quantity })}
                  </Text>
                </Table.Td>
                <Table.Td w={40}>
                  <ActionIcon
                    variant="subtle"
                    color="red"
                    aria-label={t("Remove {{drug}}", { drug: drugName(l) })}
                    onClick={() => setDraft((d) => ({ ...d, items: d.items.filter((_, j) => j !== i) }))}
                  >
                    ×
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
      <SimpleGrid cols={2}>
        <Textarea label={t("Diagnosis on the prescription")} value={draft.diagnosis} onChange={(e) => setDraft({ ...draft, diagnosis: e.currentTarget.value })} autosize minRows={1} />
        <Textarea label={t("Notes")} value={draft.notes} onChange={(e) => setDraft({ ...draft, notes: e.currentTarget.value })} autosize minRows={1} />
      </SimpleGrid>
      {error && (
        <Alert color="red" data-testid="prescription-error">
          {t(error)}
        </Alert>
      )}
      <Group justify="flex-end">
        {onCancel && (
          <Button variant="default" onClick={onCancel}>
            {t("Cancel")}
          </Button>
        )}
        <Button loading={saving} onClick={() => void save()}>
          {t("Save prescription")}
        </Button>
      </Group>
      <ReviewDialog
        review={review}
        classes={classes}
        onCancel={() => setReview(null)}
        onConfirm={() => {
          if (review?.confirm === "add") review.entries.forEach((e) => addNow(e.line));
          if (review?.confirm === "save") {
            review.entries.forEach((e) => checked.current.add(e.line));
            draft.items.forEach((l) => checked.current.add(l));
            void send();
          }
          setReview(null);
        }}
      />
    </Stack>
  );
}

// The catalogue search and the practitioner's quick picks; a pick starts the line.
function DrugPicker({ onPick }: { onPick: (drug: Drug) => void }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [typed] = useDebouncedValue(search, 250);
  const searching = typed.trim() !== "";
  const results = useServerList<{ drugs: Drug[] | null } | null>(
    () => api.Get("drugs/list", { search: typed.trim(), page: 1, perPage: 20 }),
    [typed],
    "Failed to search the drug catalogue",
    searching,
  );
  const picks = useServerList<{ drugs: Drug[] | null } | null>(() => api.Get("prescriptions/quick-picks", { limit: 20 }), [], "Failed to load the quick picks");
  const [quick, setQuick] = useState<Drug[]>([]);
  useEffect(() => setQuick(picks.data?.drugs ?? []), [picks.data]);

  const toggle = async (drug: Drug) => {
    const answer = await api.Post<{ drugs: Drug[] | null }>("prescriptions/favorites/toggle", { drugUuid: drug.uuid, favorite: !drug.isFavorite });
    const failed = answerError(answer, "Failed to update the favourites");
    if (failed) {
      notifications.show({ color: "red", message: t(failed) });
      return;
    }
    setQuick(answer.data?.drugs ?? []);
  };
  const choose = (drug: Drug) => {
    onPick(drug);
    setSearch("");
  };

  return (
    <Stack gap="xs">
      <TextInput
        label={t("Search the drug catalogue")}
        placeholder={t("Brand, molecule or code")}
        value={search}
        onChange={(e) => setSearch(e.currentTarget.value)}
        rightSection={searching && results.loading ? <Loader size="xs" /> : null}
      />
      {searching && (
        <Paper withBorder p={4} data-testid="drug-results">
          {results.error ? (
            <Alert color="red">{t(results.error)}</Alert>
          ) : !results.loading && (results.data?.drugs ?? []).length === 0 ? (
            <Text size="sm" c="dimmed" ta="center" p="xs" data-testid="drug-results-empty">
              {t("No drug matches this search")}
            </Text>
          ) : (
            <ScrollArea.Autosize mah={220}>
              {(results.data?.drugs ?? []).map((d) => (
                <UnstyledButton key={d.uuid} onClick={() => choose(d)} w="100%" p={6} data-testid="drug-result">
                  <DrugRow drug={d} />
                </UnstyledButton>
              ))}
            </ScrollArea.Autosize>
          )}
        </Paper>
      )}
      {quick.length > 0 && (
        <Group gap={6} data-testid="quick-picks">
          <Text size="xs" c="dimmed">
            {t("Quick picks")}
          </Text>
          {quick.map((d) => (
            <Group key={d.uuid} gap={0} wrap="nowrap" data-testid="quick-pick" data-favorite={d.isFavorite ? "true" : "false"}>
              <Button size="compact-xs" variant={d.isFavorite ? "filled" : "light"} onClick={() => choose(d)} style={{ textTransform: "none" }}>
                {d.brand}
              </Button>
              <ActionIcon
                size="sm"
                variant="subtle"
                color="yellow"
                aria-label={t(d.isFavorite ? "Remove {{drug}} from the favourites" : "Add {{drug}} to the favourites", { drug: d.brand })}
                onClick={() => void toggle(d)}
              >
                {d.isFavorite ? "★" : "☆"}
              </ActionIcon>
            </Group>
          ))}
        </Group>
      )}
    </Stack>
  );
}

export function DrugRow({ drug: d }: { drug: Drug }) {
  const { t } = useTranslation();
  return (
    <Group justify="space-between" wrap="nowrap">
      <Stack gap={0}>
        <Text size="sm" fw={500} dir="ltr" ta="start">
          {d.brand}
          {d.dci ? ` — ${d.dci}` : ""}
        </Text>
        <Text size="xs" c="dimmed" dir="ltr" ta="start">
          {[d.form, d.dosage, d.packaging].filter(Boolean).join(" · ")}
        </Text>
      </Stack>
      <Group gap={4} wrap="nowrap">
        {d.list === "narcotic" && <Badge color="red" size="xs">{t("Narcotic")}</Badge>}
        {d.status && d.status !== "active" && (
          <Badge color="gray" size="xs">
            {t(d.status === "withdrawn" ? "Withdrawn" : "Not renewed")}
          </Badge>
        )}
      </Group>
    </Group>
  );
}

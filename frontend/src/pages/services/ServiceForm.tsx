import { Alert, Button, Checkbox, Divider, Group, Modal, Select, SimpleGrid, Stack, Switch, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import {
  checkService,
  emptyServiceForm,
  kCategories,
  kResultTypes,
  kSpecimens,
  labPanelOptions,
  serviceBody,
  serviceFormOf,
  type Problem,
  type ReferenceRange,
  type Service,
  type ServiceForm,
  type ServiceMetadata,
} from "./model";
import { NumberField } from "../../components/NumberField";

const kPanels = labPanelOptions();

// Creates or edits a billable service with its descriptive data; an analysis also names
// its laboratory panel, specimen, result type and reference ranges.
export function ServiceFormModal({
  service,
  opened,
  onClose,
  onSaved,
}: {
  service: Service | null;
  opened: boolean;
  onClose: () => void;
  onSaved: (saved: Service) => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<ServiceForm>(emptyServiceForm());
  const [problem, setProblem] = useState<Problem | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!opened) return;
    setForm(service ? serviceFormOf(service) : emptyServiceForm());
    setProblem(null);
    setServerError(null);
  }, [opened, service?.uuid]);

  const set = <K extends keyof ServiceForm>(key: K, value: ServiceForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key) setProblem(null);
  };
  const meta = <K extends keyof ServiceMetadata>(key: K, value: ServiceMetadata[K]) =>
    setForm((f) => ({ ...f, metadata: { ...f.metadata, [key]: value } }));
  const range = (key: keyof ReferenceRange, value: string) =>
    setForm((f) => ({ ...f, metadata: { ...f.metadata, referenceRange: { ...f.metadata.referenceRange, [key]: value } } }));
  const errorOf = (field: string) => (problem?.field === field ? t(problem.message) : undefined);
  const choices = (list: readonly { value: string; label: string }[]) => list.map((v) => ({ value: v.value, label: t(v.label) }));
  const metaText = (key: "shortName" | "unit" | "notes" | "type" | "loincCode") => ({
    value: form.metadata[key] ?? "",
    onChange: (e: { currentTarget: { value: string } }) => meta(key, e.currentTarget.value),
  });
  const isAnalysis = form.category === "analyse";

  const save = async () => {
    const found = checkService(form);
    setProblem(found);
    setServerError(null);
    if (found) return;
    setBusy(true);
    try {
      const answer = await api.Post<Service>("services/upsert", serviceBody(form));
      const error = answerError(answer, "Failed to save the service");
      if (error || !answer.data) {
        setServerError(error ?? "Failed to save the service");
        return;
      }
      notifications.show({ color: "green", message: t(form.uuid ? "Service updated" : "Service created") });
      onSaved(answer.data);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={opened} onClose={onClose} title={t(form.uuid ? "Edit service" : "New service")} size="xl">
      <Stack gap="sm" data-testid="service-form">
        <SimpleGrid cols={2}>
          <TextInput label={t("Name")} required value={form.name} onChange={(e) => set("name", e.currentTarget.value)} error={errorOf("name")} />
          <Select
            label={t("Category")}
            data={choices(kCategories)}
            value={form.category}
            onChange={(v) => set("category", v ?? "")}
            allowDeselect={false}
            error={errorOf("category")}
            comboboxProps={{ withinPortal: true }}
          />
          <NumberField
            label={t("Price (DA)")}
            value={form.price}
            onChange={(v) => set("price", typeof v === "number" ? v : v === "" ? "" : Number(v))}
            decimals={2}
            min={0}
            error={errorOf("price")}
          />
          <TextInput label={t("Short name")} {...metaText("shortName")} />
        </SimpleGrid>
        <Group>
          <Switch label={t("Active")} checked={form.isActive} onChange={(e) => set("isActive", e.currentTarget.checked)} />
          <Checkbox
            label={t("The price is an estimate")}
            checked={!!form.metadata.priceIsEstimate}
            onChange={(e) => meta("priceIsEstimate", e.currentTarget.checked)}
          />
        </Group>
        {isAnalysis && (
          <>
            <Divider label={t("Laboratory")} labelPosition="left" />
            <SimpleGrid cols={3}>
              <Select
                label={t("Laboratory panel")}
                data={kPanels}
                value={form.metadata.labPanel ?? null}
                onChange={(v) => meta("labPanel", v ?? undefined)}
                searchable
                clearable
                comboboxProps={{ withinPortal: true }}
              />
              <Select
                label={t("Specimen")}
                data={choices(kSpecimens)}
                value={form.metadata.specimen ?? null}
                onChange={(v) => meta("specimen", v ?? undefined)}
                clearable
                comboboxProps={{ withinPortal: true }}
              />
              <Select
                label={t("Result type")}
                data={choices(kResultTypes)}
                value={form.metadata.resultType ?? null}
                onChange={(v) => meta("resultType", v ?? undefined)}
                clearable
                comboboxProps={{ withinPortal: true }}
              />
            </SimpleGrid>
            <SimpleGrid cols={2}>
              <TextInput label={t("Unit")} dir="ltr" {...metaText("unit")} />
              <TextInput label={t("LOINC code")} dir="ltr" {...metaText("loincCode")} />
            </SimpleGrid>
            <SimpleGrid cols={4}>
              <TextInput label={t("Reference range")} dir="ltr" value={form.metadata.referenceRange?.general ?? ""} onChange={(e) => range("general", e.currentTarget.value)} />
              <TextInput label={t("Men")} dir="ltr" value={form.metadata.referenceRange?.male ?? ""} onChange={(e) => range("male", e.currentTarget.value)} />
              <TextInput label={t("Women")} dir="ltr" value={form.metadata.referenceRange?.female ?? ""} onChange={(e) => range("female", e.currentTarget.value)} />
              <TextInput label={t("Children")} dir="ltr" value={form.metadata.referenceRange?.child ?? ""} onChange={(e) => range("child", e.currentTarget.value)} />
            </SimpleGrid>
            <Checkbox
              label={t("The reference range is an estimate")}
              checked={!!form.metadata.referenceRangeIsEstimate}
              onChange={(e) => meta("referenceRangeIsEstimate", e.currentTarget.checked)}
            />
          </>
        )}
        <Textarea label={t("Notes")} {...metaText("notes")} autosize minRows={2} />
        {serverError && (
          <Alert color="red" data-testid="service-form-error">
            {t(serverError)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button onClick={() => void save()} loading={busy}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

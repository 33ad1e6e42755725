import { Alert, Button, Center, Divider, Group, Loader, Paper, Select, SimpleGrid, Stack, Text, TextInput, Title, type ComboboxItem, type OptionsFilter } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ImageField } from "../../components/ImageField";
import { answerError } from "../../components/ListState";
import { kWilayas } from "../../data/wilayas";
import { matchesAll } from "../../lib/forms";
import { entityKey } from "../../live/entities";
import { queryClient } from "../../state/queryClient";
import { checkClinic, clinicBody, clinicForm, type ClinicDetails, type ClinicForm, type ClinicProblem, type ClinicText } from "./clinicChecks";
import { NumberField } from "../../components/NumberField";

const filterWilayas: OptionsFilter = ({ options, search }) => {
  const items = options as ComboboxItem[];
  if (!search.trim()) return items;
  return items.filter((o) => {
    const w = kWilayas.find((x) => String(x.code) === o.value);
    return matchesAll(search, [o.label, w?.name ?? "", w?.nameAr ?? ""]);
  });
};

// Reads the clinic details; a clinic without details yet reads as none.
async function readDetails(): Promise<ClinicDetails | null> {
  const answer = await api.Get<ClinicDetails>("business/details");
  if (answer.status === 404) return null;
  const error = answerError(answer, "Failed to retrieve business details");
  if (error) throw new Error(error);
  return answer.data ?? null;
}

// The clinic's details: what prints on the letterhead and on tax documents. The stored
// record is the window's (the live channel replaces it when any station saves), and the
// form follows it while nothing is being typed.
export function ClinicSection() {
  const { t, i18n } = useTranslation();
  const stored = useQuery({ queryKey: entityKey("business"), queryFn: readDetails, staleTime: 0 });
  const details = (stored.data ?? null) as ClinicDetails | null;
  const [form, setForm] = useState<ClinicForm>(clinicForm(null));
  const [logo, setLogo] = useState<string | null>(null);
  const [problem, setProblem] = useState<ClinicProblem | null>(null);
  const [busy, setBusy] = useState(false);
  const dirty = useRef(false);

  // The upload whose logo was last read again, so that an unreadable one is asked once.
  const logoAsked = useRef<string | null>(null);
  useEffect(() => {
    if (stored.isPending) return;
    // A live update carries the record without its logo's upload: the record is read again
    // for it, once per upload.
    const upload = details?.uploadUuid ?? null;
    if (upload && !details?.logo && logoAsked.current !== upload) {
      logoAsked.current = upload;
      void queryClient.invalidateQueries({ queryKey: entityKey("business") });
    }
    if (dirty.current) return;
    setForm(clinicForm(details));
    setLogo((shown) => details?.logo?.filename ?? (upload ? shown : null));
  }, [details, stored.isPending]);

  const set = <K extends keyof ClinicForm>(key: K, value: ClinicForm[K]) => {
    dirty.current = true;
    setForm((f) => ({ ...f, [key]: value }));
    if (problem?.field === key || problem?.field === "") setProblem(null);
  };
  const text = (key: ClinicText, extra: { dir?: "ltr" | "rtl" } = {}) => ({
    value: form[key],
    onChange: (e: { currentTarget: { value: string } }) => set(key, e.currentTarget.value),
    error: problem?.field === key ? t(problem.message) : undefined,
    ...extra,
  });

  const save = async () => {
    const found = checkClinic(form);
    setProblem(found);
    if (found) return;
    setBusy(true);
    const answer = await api.Post<ClinicDetails>("business/upsert", clinicBody(form));
    setBusy(false);
    const error = answerError(answer, "Failed to save business configuration");
    if (error) {
      setProblem({ field: "", message: error });
      return;
    }
    dirty.current = false;
    // The answer has no logo record; the next read brings it.
    await queryClient.invalidateQueries({ queryKey: entityKey("business") });
    notifications.show({ color: "green", message: t("Clinic details saved") });
  };

  const arabic = i18n.language === "ar";
  return (
    <Stack gap="md" data-testid="clinic-section">
      <Title order={4}>{t("Clinic")}</Title>
      <Text size="sm" c="dimmed">
        {t("What prints on the letterhead and appears on tax documents")}
      </Text>
      {stored.isPending ? (
        <Center py="lg">
          <Loader size="sm" aria-label={t("Loading")} />
        </Center>
      ) : stored.error ? (
        <Alert color="red" data-testid="clinic-error">
          {t(stored.error.message)}
        </Alert>
      ) : (
        <Paper withBorder p="md">
          <Stack gap="sm">
            <Group justify="space-between" align="flex-start">
              <div>
                <Text size="xs" c="dimmed">
                  {t("Saved clinic name")}
                </Text>
                <Text fw={700} size="lg" data-testid="clinic-saved-name">
                  {details?.name || t("No clinic details yet")}
                </Text>
              </div>
              <ImageField
                label="Logo"
                filename={logo}
                testId="clinic-logo"
                onUploaded={(img) => {
                  set("uploadUuid", img.uuid);
                  setLogo(img.filename);
                }}
              />
            </Group>
            <SimpleGrid cols={2}>
              <TextInput label={t("Clinic name")} withAsterisk {...text("name")} />
              <TextInput label={t("Clinic name (Arabic)")} {...text("nameArabic", { dir: "rtl" })} />
              <TextInput label={t("Phone")} {...text("phoneNumber", { dir: "ltr" })} />
              <TextInput label={t("Fax")} {...text("fax", { dir: "ltr" })} />
            </SimpleGrid>
            <Divider label={t("Registration")} labelPosition="left" />
            <SimpleGrid cols={4}>
              <TextInput label="NIF" {...text("nif", { dir: "ltr" })} />
              <TextInput label="NIS" {...text("nis", { dir: "ltr" })} />
              <TextInput label="RC" {...text("rc", { dir: "ltr" })} />
              <TextInput label="AI" {...text("ai", { dir: "ltr" })} />
            </SimpleGrid>
            <Divider label={t("Location")} labelPosition="left" />
            <SimpleGrid cols={3}>
              <Select
                label={t("Wilaya")}
                searchable
                clearable
                data={kWilayas.map((w) => ({ value: String(w.code), label: `${String(w.code).padStart(2, "0")} - ${arabic ? w.nameAr : w.name}` }))}
                filter={filterWilayas}
                nothingFoundMessage={t("No wilaya matches")}
                value={form.wilaya === "" ? null : String(form.wilaya)}
                onChange={(v) => set("wilaya", v ? Number(v) : "")}
                error={problem?.field === "wilaya" ? t(problem.message) : undefined}
                comboboxProps={{ withinPortal: true }}
              />
              <NumberField
                label={t("Commune")}
                decimals={0}
                grouping={false}
                min={1}
                value={form.commune}
                onChange={(v) => set("commune", typeof v === "number" ? v : "")}
                error={problem?.field === "commune" ? t(problem.message) : undefined}
              />
              <TextInput label={t("Postal code")} {...text("postalCode", { dir: "ltr" })} />
            </SimpleGrid>
            <TextInput label={t("Address")} {...text("address")} />
            <Divider label={t("Website and social media")} labelPosition="left" />
            <SimpleGrid cols={3}>
              <TextInput label={t("Website")} placeholder="https://" {...text("website", { dir: "ltr" })} />
              <TextInput label={t("Facebook page")} {...text("facebookUrl", { dir: "ltr" })} />
              <TextInput label={t("Instagram handle")} {...text("instagramHandle", { dir: "ltr" })} />
            </SimpleGrid>
            {problem && (
              <Alert color="red" data-testid="clinic-form-error">
                {t(problem.message)}
              </Alert>
            )}
            <Group justify="flex-end">
              <Button loading={busy} onClick={() => void save()}>
                {t("Save")}
              </Button>
            </Group>
          </Stack>
        </Paper>
      )}
    </Stack>
  );
}

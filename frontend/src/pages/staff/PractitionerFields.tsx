import { Checkbox, SimpleGrid, Stack, Textarea, TextInput } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { ImageField } from "../../components/ImageField";
import type { Problem, PractitionerForm, PractitionerText } from "./model";
import { NumberField } from "../../components/NumberField";

// The fields of a practitioner profile with its photo and signature; the staff page's
// form and the account settings both hold one.
export function PractitionerFields({
  form,
  set,
  problem,
  photo,
  signature,
  setPhoto,
  setSignature,
  showActive,
}: {
  form: PractitionerForm;
  set: <K extends keyof PractitionerForm>(key: K, value: PractitionerForm[K]) => void;
  problem: Problem | null;
  photo: string | null;
  signature: string | null;
  setPhoto: (filename: string) => void;
  setSignature: (filename: string) => void;
  showActive: boolean;
}) {
  const { t } = useTranslation();
  const error = (key: string) => (problem?.field === key ? t(problem.message) : undefined);
  const text = (key: PractitionerText, extra: { dir?: "ltr" | "rtl" } = {}) => ({
    value: form[key],
    onChange: (e: { currentTarget: { value: string } }) => set(key, e.currentTarget.value),
    error: error(key),
    ...extra,
  });
  return (
    <Stack gap="sm">
      <SimpleGrid cols={2}>
        <TextInput
          label={t("Full name")}
          withAsterisk
          value={form.fullName}
          onChange={(e) => set("fullName", e.currentTarget.value)}
          error={error("fullName")}
        />
        <TextInput label={t("Full name (Arabic)")} {...text("fullNameArabic", { dir: "rtl" })} />
        <TextInput label={t("Specialty")} {...text("specialty")} />
        <TextInput label={t("Specialty (Arabic)")} {...text("specialtyArabic", { dir: "rtl" })} />
        <TextInput label={t("Title")} placeholder={t("Dr")} {...text("title")} />
        <TextInput label={t("Ordre number")} {...text("ordreNumber", { dir: "ltr" })} />
        <TextInput label={t("Phone")} {...text("phoneNumber", { dir: "ltr" })} />
        <TextInput label={t("Second phone")} {...text("secondaryPhoneNumber", { dir: "ltr" })} />
        <TextInput label={t("Email")} {...text("email", { dir: "ltr" })} />
        <NumberField
          label={t("Years of experience")}
          decimals={0}
          min={0}
          max={70}
          value={form.yearsOfExperience}
          onChange={(v) => set("yearsOfExperience", typeof v === "number" ? v : "")}
          error={error("yearsOfExperience")}
        />
      </SimpleGrid>
      <TextInput label={t("Address")} {...text("address")} />
      <Textarea label={t("Biography")} autosize minRows={2} {...text("bio")} />
      <SimpleGrid cols={2}>
        <ImageField
          label="Photo"
          filename={photo}
          testId="practitioner-photo"
          onUploaded={(img) => {
            set("imageUuid", img.uuid);
            setPhoto(img.filename);
          }}
        />
        <ImageField
          label="Signature"
          filename={signature}
          testId="practitioner-signature"
          onUploaded={(img) => {
            set("signatureUuid", img.uuid);
            setSignature(img.filename);
          }}
        />
      </SimpleGrid>
      {showActive && <Checkbox label={t("Active")} checked={form.isActive} onChange={(e) => set("isActive", e.currentTarget.checked)} />}
    </Stack>
  );
}

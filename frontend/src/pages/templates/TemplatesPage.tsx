import { Stack, Tabs, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { DesignTab } from "./DesignTab";
import { DocumentsTab } from "./DocumentsTab";
import { PrintSettingsPanel } from "./PrintSettingsPanel";

export const kTemplateTabs = ["documents", "prescription", "laboratory"] as const;
export type TemplateTab = (typeof kTemplateTabs)[number];

export function tabOf(value: string | null): TemplateTab {
  return (kTemplateTabs as readonly string[]).includes(value ?? "") ? (value as TemplateTab) : "documents";
}

// Document templates, the prescription design of each practitioner and the laboratory
// print settings; `?tab=` chooses the tab.
export function TemplatesPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const tab = tabOf(params.get("tab"));
  return (
    <Stack gap="sm" data-testid="templates-page">
      <Title order={3}>{t("Templates")}</Title>
      <Tabs value={tab} onChange={(v) => setParams({ tab: tabOf(v) }, { replace: true })} keepMounted={false}>
        <Tabs.List>
          <Tabs.Tab value="documents">{t("Document Templates")}</Tabs.Tab>
          <Tabs.Tab value="prescription">{t("Prescription Template")}</Tabs.Tab>
          <Tabs.Tab value="laboratory">{t("Laboratory print settings")}</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="documents" pt="sm">
          <DocumentsTab />
        </Tabs.Panel>
        <Tabs.Panel value="prescription" pt="sm">
          <DesignTab />
        </Tabs.Panel>
        <Tabs.Panel value="laboratory" pt="sm">
          <PrintSettingsPanel base="lab-requests" title="Laboratory print settings" testId="lab-print" />
        </Tabs.Panel>
      </Tabs>
    </Stack>
  );
}

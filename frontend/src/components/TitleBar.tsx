import { ActionIcon, Group, Select, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import { applyLanguage, isLanguage, kLanguages } from "../i18n";

const ignore = () => undefined;

// The frameless window's own title bar: a drag area, the language, and the window
// controls (which do nothing in browser mode).
export function TitleBar() {
  const { t, i18n } = useTranslation();
  return (
    <Group
      h={36}
      px="sm"
      gap="xs"
      wrap="nowrap"
      style={{ background: "var(--mantine-color-dark-7)", color: "white", userSelect: "none" }}
    >
      <Text
        fw={700}
        size="sm"
        style={{ flex: 1, cursor: "default", lineHeight: "36px" }}
        data-testid="drag-area"
        onMouseDown={(e) => {
          if (e.button === 0) bridge.WindowStartDrag().catch(ignore);
        }}
        onDoubleClick={() => bridge.WindowMaximise().catch(ignore)}
      >
        Norvessa
      </Text>
      <Select
        size="xs"
        w={120}
        aria-label={t("Language")}
        data={kLanguages.map((l) => ({ value: l.code, label: l.label }))}
        value={i18n.language}
        allowDeselect={false}
        onChange={(value) => {
          if (!isLanguage(value)) return;
          void applyLanguage(value);
          bridge.SetStorage("language", value).catch(ignore);
        }}
      />
      <ActionIcon variant="subtle" color="gray" aria-label={t("Minimise")} onClick={() => bridge.WindowMinimise().catch(ignore)}>
        –
      </ActionIcon>
      <ActionIcon variant="subtle" color="gray" aria-label={t("Maximise")} onClick={() => bridge.WindowMaximise().catch(ignore)}>
        □
      </ActionIcon>
      <ActionIcon variant="subtle" color="red" aria-label={t("Close")} onClick={() => bridge.WindowClose().catch(ignore)}>
        ×
      </ActionIcon>
    </Group>
  );
}

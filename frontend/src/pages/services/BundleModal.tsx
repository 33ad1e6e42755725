import { Alert, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import type { Service } from "./model";
import { ServicePicker } from "./ServicePicker";

// The services a bundle is made of, replaced whole on save.
export function BundleModal({ bundle, onClose }: { bundle: Service | null; onClose: () => void }) {
  const { t } = useTranslation();
  const uuid = bundle?.uuid ?? "";
  const [chosen, setChosen] = useState<Service[]>([]);
  const [busy, setBusy] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const components = useServerList<Service[]>(
    () => api.Get(`services/components/${encodeURIComponent(uuid)}`),
    [uuid],
    "Failed to load the bundle",
    uuid !== "",
  );
  useEffect(() => {
    setChosen(components.data ?? []);
    setSaveError(null);
  }, [components.data]);

  const save = async () => {
    setBusy(true);
    try {
      const answer = await api.Post(`services/components/${encodeURIComponent(uuid)}`, { componentUuids: chosen.map((s) => s.uuid) });
      const error = answerError(answer, "Failed to save the bundle");
      if (error) {
        setSaveError(error);
        return;
      }
      notifications.show({ color: "green", message: t("Bundle saved") });
      onClose();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened={bundle !== null} onClose={onClose} title={t("Components of {{name}}", { name: bundle?.name ?? "" })} size="lg">
      <Stack gap="sm" data-testid="bundle-form">
        <ListState loading={components.loading} error={components.error} empty={false} emptyText="" testId="bundle">
          <ServicePicker label="Services in this bundle" value={chosen} onChange={setChosen} exclude={uuid} testId="bundle-picker" />
          {chosen.length === 0 && (
            <Text size="sm" c="dimmed" data-testid="bundle-empty">
              {t("This service is not a bundle: it has no components.")}
            </Text>
          )}
        </ListState>
        {saveError && (
          <Alert color="red" data-testid="bundle-error">
            {t(saveError)}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("Cancel")}
          </Button>
          <Button onClick={() => void save()} loading={busy} disabled={components.loading || !!components.error}>
            {t("Save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

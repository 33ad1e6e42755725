import { Modal } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { ActivityHistory } from "../../components/ActivityHistory";

// The activity history of one account or profile, over the list.
export function HistoryModal({
  opened,
  onClose,
  entityType,
  entityUuid,
  title,
  fieldLabels,
}: {
  opened: boolean;
  onClose: () => void;
  entityType: string;
  entityUuid: string;
  title: string;
  fieldLabels: Record<string, string>;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened={opened} onClose={onClose} title={t("History of {{name}}", { name: title })} size="lg" centered>
      {opened && entityUuid && <ActivityHistory entityType={entityType} entityUuid={entityUuid} fieldLabels={fieldLabels} />}
    </Modal>
  );
}

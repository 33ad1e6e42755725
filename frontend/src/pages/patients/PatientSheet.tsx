import { Drawer } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { PatientRecord } from "./PatientRecord";

// The patient record over another page; null `uuid` keeps it closed.
export function PatientSheet({ uuid, onClose }: { uuid: string | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Drawer
      opened={uuid !== null}
      onClose={onClose}
      position="right"
      size="xl"
      closeButtonProps={{ "aria-label": t("Close") }}
      data-testid="patient-sheet"
    >
      {uuid && <PatientRecord uuid={uuid} />}
    </Drawer>
  );
}

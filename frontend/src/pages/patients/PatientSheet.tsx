import { Drawer } from "@mantine/core";
import { PatientRecord } from "./PatientRecord";

// The patient record over another page; null `uuid` keeps it closed.
export function PatientSheet({ uuid, onClose }: { uuid: string | null; onClose: () => void }) {
  return (
    <Drawer opened={uuid !== null} onClose={onClose} position="right" size="xl" padding={0} data-testid="patient-sheet">
      {uuid && <PatientRecord uuid={uuid} />}
    </Drawer>
  );
}

import { Drawer } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ConsultationEditor, openKey, useConsultationReadOnly, type OpenRequest } from "./ConsultationEditor";
import { confirmLeave } from "./leave";
import type { Consultation } from "./model";

// The consultation editor over another page (the check-in rows, the patient record); null
// `request` keeps it closed. Closing it with unsaved changes asks first.
export function ConsultationSheet({
  request,
  onClose,
  onSaved,
  readOnly,
}: {
  request: OpenRequest | null;
  onClose: () => void;
  onSaved?: (saved: Consultation) => void;
  // Read-only for an assistant unless said otherwise.
  readOnly?: boolean;
}) {
  const { t } = useTranslation();
  const assistant = useConsultationReadOnly();
  const [dirty, setDirty] = useState(false);
  const close = async () => {
    if (await confirmLeave(dirty)) {
      setDirty(false);
      onClose();
    }
  };
  return (
    <Drawer
      opened={request !== null}
      onClose={() => void close()}
      position="right"
      size="xl"
      title={t("Consultation")}
      closeButtonProps={{ "aria-label": t("Close") }}
      data-testid="consultation-sheet"
    >
      {request && (
        <ConsultationEditor key={openKey(request)} request={request} readOnly={readOnly ?? assistant} onSaved={onSaved} onDirtyChange={setDirty} />
      )}
    </Drawer>
  );
}

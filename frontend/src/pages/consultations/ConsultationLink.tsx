import { Button } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { OpenRequest } from "./ConsultationEditor";
import { ConsultationSheet } from "./ConsultationSheet";

interface LinkedVisit {
  uuid: string;
  status: string;
  patientUuid: string;
  practitionerUuid?: string;
  patientName?: string;
  patientPhotoFilename?: string;
  consultationCount?: number;
}

// A visit's way to its consultation, for the rows of the front desk: offered once the
// visit is in consultation or has one; read-only for an assistant.
export function ConsultationLink({ visit }: { visit: LinkedVisit }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<OpenRequest | null>(null);
  const linked = visit.status === "in_consultation" || visit.status === "done" || (visit.consultationCount ?? 0) > 0;
  if (!linked) return null;
  return (
    <>
      <Button
        size="compact-sm"
        variant="subtle"
        data-testid="consultation-link"
        onClick={() =>
          setOpen({
            appointmentUuid: visit.uuid,
            patientUuid: visit.patientUuid,
            practitionerUuid: visit.practitionerUuid,
            patientName: visit.patientName,
            patientPhotoFilename: visit.patientPhotoFilename,
          })
        }
      >
        {t("Consultation")}
      </Button>
      <ConsultationSheet request={open} onClose={() => setOpen(null)} />
    </>
  );
}

import { Button } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import type { Appointment } from "./model";
import { useMyPractitioner } from "./practitioners";

// Sends for the doctor's next waiting patient; the desk's windows then show whom to bring
// in. Only a signed-in practitioner has a queue to call from.
export async function callNextPatient(practitionerUuid: string): Promise<{ ok: true; called: Appointment | null; message?: string } | { ok: false; error: string }> {
  const answer = await api.Post<{ called?: boolean; appointment?: Appointment }>("appointments/call-next", { practitionerUuid });
  const error = answerError(answer, "Failed to call the next patient");
  if (error) return { ok: false, error };
  return { ok: true, called: answer.data?.called ? (answer.data.appointment ?? null) : null, message: answer.message };
}

export function CallNextButton() {
  const { t } = useTranslation();
  const me = useMyPractitioner();
  const [busy, setBusy] = useState(false);
  if (!me) return null;
  const call = async () => {
    setBusy(true);
    try {
      const outcome = await callNextPatient(me.uuid);
      if (!outcome.ok) notifications.show({ color: "red", message: t(outcome.error) });
      else if (outcome.called) notifications.show({ color: "green", message: t("{{name}} is called in", { name: outcome.called.patientName }) });
      else notifications.show({ color: "gray", message: t(outcome.message || "No patients waiting") });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button variant="light" loading={busy} onClick={() => void call()} data-testid="call-next">
      {t("Call the next patient")}
    </Button>
  );
}

// The places the consultation editor keeps for the clinical forms written during a visit
// (prescription, laboratory request, document). Each form's page group adds its entry
// here; the editor shows one tab per entry once the consultation is saved.
import { createElement, type ReactNode } from "react";
import { ConsultationPrescriptions } from "../prescriptions/ConsultationPrescriptions";
import type { Consultation } from "./model";

export interface ConsultationSlot {
  key: "prescription" | "laboratory" | "document";
  // An interface text (translated where shown).
  label: string;
  render: (consultation: Consultation, readOnly: boolean) => ReactNode;
}

export const kConsultationSlots: ConsultationSlot[] = [
  {
    key: "prescription",
    label: "Prescription",
    render: (consultation, readOnly) => createElement(ConsultationPrescriptions, { consultation, readOnly }),
  },
];

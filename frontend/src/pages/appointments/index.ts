// What other pages reuse of the front desk: the appointment form with its slot check, the
// day's board and list, the status moves with their services prompt, the visit's services
// and its payment.
export { AppointmentFormModal, checkSlot, PatientPicker, SlotWarning } from "./AppointmentForm";
export { callNextPatient, CallNextButton } from "./CallNext";
export { CheckInRow } from "./CheckInRow";
export { confirmDeleteAppointment, DayCountsBar, DayList, NeedsPaymentBadge, StatusBadge, useDayBoard } from "./DayList";
export * from "./model";
export { practitionerOptions, useMyPractitioner, usePractitioners, type PractitionerRow } from "./practitioners";
export { confirmMove, StatusActions, useStatusMoves, type StatusMoves } from "./statusMoves";
export { kNeedsServices, moveStatus, refusedForServices, type MoveDeps, type MoveOutcome } from "./statusFlow";
export { findVisitPayment, PaymentStepForm, VisitPaymentDialog, type VisitPaymentRecord } from "./VisitPayment";
export { VisitServicesDialog, type VisitServiceLine } from "./VisitServicesDialog";

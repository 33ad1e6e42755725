// The sheets and columns of the import workbook as the program names them in each import
// language. A failed row's values are keyed by these names, so that the failures workbook
// puts each value under its own column again.
import type { Language } from "../../i18n";

export type SheetKind = "patients" | "consultations" | "appointments";

export const kSheetNames: Record<SheetKind, Record<Language, string>> = {
  patients: { en: "Patients", fr: "Patients", ar: "المرضى" },
  consultations: { en: "Consultations", fr: "Consultations", ar: "الاستشارات" },
  appointments: { en: "Appointments", fr: "Rendez-vous", ar: "المواعيد" },
};

// The record field each column fills, in the columns' order.
export const kPatientColumns = [
  "importId", "firstName", "lastName", "dateOfBirth", "sex", "phoneNumber", "address", "nationalId",
  "bloodType", "insuranceType", "allergies", "chronicConditions", "notes",
] as const;
export const kConsultationColumns = [
  "patientImportId", "consultationDate", "consultationTime", "motif", "examNotes", "diagnosis", "plan",
  "followUpDate", "weight", "height", "bloodPressure", "temperature",
] as const;
export const kAppointmentColumns = ["patientImportId", "scheduledDate", "scheduledTime", "visitType", "notes"] as const;

export const kColumnFields: Record<SheetKind, readonly string[]> = {
  patients: kPatientColumns,
  consultations: kConsultationColumns,
  appointments: kAppointmentColumns,
};

export const kColumnNames: Record<SheetKind, Record<Language, readonly string[]>> = {
  patients: {
    en: [
      "Patient Import ID", "First Name", "Last Name", "Date of Birth (YYYY-MM-DD)", "Sex", "Phone", "Address",
      "National ID", "Blood Type", "Insurance Type", "Allergies", "Chronic Conditions", "Notes",
    ],
    fr: [
      "ID d'import patient", "Prénom", "Nom", "Date de naissance (AAAA-MM-JJ)", "Sexe", "Téléphone", "Adresse",
      "Numéro d'identité nationale", "Groupe sanguin", "Type d'assurance", "Allergies", "Maladies chroniques", "Notes",
    ],
    ar: [
      "معرف استيراد المريض", "الاسم الأول", "اسم العائلة", "تاريخ الميلاد (YYYY-MM-DD)", "الجنس", "الهاتف", "العنوان",
      "رقم التعريف الوطني", "فصيلة الدم", "نوع التأمين", "الحساسيات", "الأمراض المزمنة", "ملاحظات",
    ],
  },
  consultations: {
    en: [
      "Patient Import ID", "Consultation Date (YYYY-MM-DD)", "Consultation Time (HH:MM)", "Motif", "Exam Notes",
      "Diagnosis", "Plan", "Follow-up Date (YYYY-MM-DD)", "Weight (kg)", "Height (cm)", "Blood Pressure", "Temperature (C)",
    ],
    fr: [
      "ID d'import patient", "Date de consultation (AAAA-MM-JJ)", "Heure de consultation (HH:MM)", "Motif", "Notes d'examen",
      "Diagnostic", "Plan", "Date de suivi (AAAA-MM-JJ)", "Poids (kg)", "Taille (cm)", "Tension artérielle", "Température (°C)",
    ],
    ar: [
      "معرف استيراد المريض", "تاريخ الاستشارة (YYYY-MM-DD)", "وقت الاستشارة (HH:MM)", "سبب الزيارة", "ملاحظات الفحص",
      "التشخيص", "الخطة", "تاريخ المتابعة (YYYY-MM-DD)", "الوزن (kg)", "الطول (cm)", "ضغط الدم", "درجة الحرارة (°C)",
    ],
  },
  appointments: {
    en: ["Patient Import ID", "Scheduled Date (YYYY-MM-DD)", "Scheduled Time (HH:MM)", "Visit Type", "Notes"],
    fr: ["ID d'import patient", "Date du rendez-vous (AAAA-MM-JJ)", "Heure du rendez-vous (HH:MM)", "Type de visite", "Notes"],
    ar: ["معرف استيراد المريض", "تاريخ الموعد (YYYY-MM-DD)", "وقت الموعد (HH:MM)", "نوع الزيارة", "ملاحظات"],
  },
};

// A record's values under the column names of the language, empty ones left out.
export function valuesByColumn(kind: SheetKind, language: Language, record: object): Record<string, string> {
  const names = kColumnNames[kind][language];
  const fields = kColumnFields[kind];
  const out: Record<string, string> = {};
  fields.forEach((field, i) => {
    const v = (record as Record<string, unknown>)[field];
    if (v !== undefined && v !== null && String(v) !== "") out[names[i]] = String(v);
  });
  return out;
}

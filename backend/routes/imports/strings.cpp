/*
 * Holds the texts of the spreadsheet import in English, French and Arabic and hands them out by
 * locale code. Three builder functions each fill one record; Tables keeps the three records and
 * derives from them a map from sheet name to column titles. TheTables builds that object once, on
 * first use, and both public functions return references into it rather than copies. The parser
 * and the workbook writers rely on position as much as on wording, so columns and labels must
 * stand in the same order in all three languages.
 */
#include "routes/imports/strings.h"

namespace norvessa::routes::imports {
namespace {

// A field left out of a builder stays an empty string or list without a compile error. An empty
// fault text is worse than a missing message, because the parser takes an empty fault to mean that
// the row is good and accepts it.
ImportStrings English() {
  ImportStrings s;
  // FindSheetName looks for this text with an exact comparison, so a workbook saved under the old
  // name is no longer found once it changes. The messages and instructions below mention the
  // sheets by name too and have to follow.
  s.patients_sheet = "Patients";
  s.consultations_sheet = "Consultations";
  s.appointments_sheet = "Appointments";
  s.instructions_sheet = "Instructions";
  s.failures_sheet = "Failures";
  s.row_number_column = "Row Number";
  s.reason_column = "Reason";
  s.nothing_failed_message = "Nothing failed.";
  s.not_imported_reason = "Not imported";
  // Read back as well as written: Parser::IsAlreadyImported compares a patient row's reason cell
  // with this exact text in each locale. After a rewording, failures workbooks exported earlier no
  // longer mark their patients as created, and those rows go through the ordinary rules.
  s.already_imported_reason = "Already imported";
  s.patient_uuid_column = "Patient UUID";
  // The parser reads cells by position, not by title: 0 is the import ID, 3 the date of birth, 4
  // the sex and 9 the insurance type. Moving a title means moving the indexes in Parser::Patient
  // and the drop-down columns in GenerateTemplate. The count of 13 also fixes kPatientReasonColumn
  // at 14, after the row number at 13.
  s.patients_header = {"Patient Import ID", "First Name", "Last Name",
                       "Date of Birth (YYYY-MM-DD)", "Sex", "Phone", "Address", "National ID",
                       "Blood Type", "Insurance Type", "Allergies", "Chronic Conditions", "Notes"};
  // Titles within one header must differ, since an issue stores its cells in a map keyed by title
  // and a repeated one would overwrite the first.
  s.consultations_header = {"Patient Import ID",
                            "Consultation Date (YYYY-MM-DD)",
                            "Consultation Time (HH:MM)",
                            "Motif",
                            "Exam Notes",
                            "Diagnosis",
                            "Plan",
                            "Follow-up Date (YYYY-MM-DD)",
                            "Weight (kg)",
                            "Height (cm)",
                            "Blood Pressure",
                            "Temperature (C)"};
  s.appointments_header = {"Patient Import ID", "Scheduled Date (YYYY-MM-DD)",
                           "Scheduled Time (HH:MM)", "Visit Type", "Notes"};
  // Paired by index with kInsuranceTypeValues: "CNAS" at 1 is stored as "cnas". A label without a
  // value at the same index would make LabelMap read past the end of its values.
  s.insurance_type_labels = {"None", "CNAS", "CASNOS"};
  s.visit_type_labels = {"Consultation", "Follow-up",   "Procedure",
                         "Vaccination",  "Certificate", "Other"};
  s.import_id_required = "Patient Import ID is required";
  s.first_name_required = "First Name is required";
  s.dob_format = "Date of Birth must be YYYY-MM-DD";
  s.sex_format = "Sex must be M or F";
  // Ends in a colon and a space because the joined labels follow directly, giving "Insurance Type
  // must be one of: None, CNAS, CASNOS".
  s.insurance_type_one_of = "Insurance Type must be one of: ";
  // WithId replaces the first %q with the quoted ID; a second one would stay in the message as
  // typed.
  s.duplicate_import_id =
      "Patient Import ID %q is already used by an earlier row -- each one must be unique in "
      "this file";
  s.unknown_import_id = "Patient Import ID %q doesn't match any row in the Patients sheet";
  s.consult_date_required = "Consultation Date is required";
  s.consult_date_format = "Consultation Date must be YYYY-MM-DD";
  s.consult_time_required = "Consultation Time is required";
  s.consult_time_format = "Consultation Time must be HH:MM (24-hour)";
  s.follow_up_format = "Follow-up Date must be YYYY-MM-DD";
  s.sched_date_required = "Scheduled Date is required";
  s.sched_date_format = "Scheduled Date must be YYYY-MM-DD";
  s.sched_time_required = "Scheduled Time is required";
  s.sched_time_format = "Scheduled Time must be HH:MM (24-hour)";
  s.past_appointment =
      "Scheduled Date/Time is in the past -- the Appointments sheet is for upcoming visits "
      "only; past visits belong in the Consultations sheet";
  s.visit_type_one_of = "Visit Type must be one of: ";
  // Each element becomes one row of the instructions sheet, and the empty one a blank row.
  // Adjacent literals join into one element, so the commas alone decide where a row ends.
  s.instructions_lines = {
      "How to use this file",
      "",
      "1. Patients sheet: one row per patient. 'Patient Import ID' is any short value you "
      "choose (P1, P2, ...) -- it only has to be unique in this file.",
      "2. Consultations sheet: one row per past visit. Set 'Patient Import ID' to the same "
      "value used for that patient in the Patients sheet.",
      "3. Appointments sheet: only for visits already booked in the future -- not past visit "
      "history, which belongs in Consultations instead.",
      "4. Dates are YYYY-MM-DD, times are 24-hour HH:MM.",
      "5. Leave a row's Patient Import ID blank only on the Patients sheet's unused extra rows "
      "-- Consultations/Appointments rows with a blank or unrecognized Patient Import ID will "
      "be skipped."};
  return s;
}

ImportStrings French() {
  ImportStrings s;
  // The same name as in English for this sheet and the next, so the header map keeps one entry for
  // both languages and FindSheetName matches already on the English pass.
  s.patients_sheet = "Patients";
  s.consultations_sheet = "Consultations";
  s.appointments_sheet = "Rendez-vous";
  s.instructions_sheet = "Instructions";
  s.failures_sheet = "Échecs";
  s.row_number_column = "Numéro de ligne";
  s.reason_column = "Raison de l'échec";
  s.nothing_failed_message = "Aucun échec.";
  s.not_imported_reason = "Non importé";
  s.already_imported_reason = "Déjà importé";
  s.patient_uuid_column = "UUID du patient";
  s.patients_header = {"ID d'import patient",
                       "Prénom",
                       "Nom",
                       "Date de naissance (AAAA-MM-JJ)",
                       "Sexe",
                       "Téléphone",
                       "Adresse",
                       "Numéro d'identité nationale",
                       "Groupe sanguin",
                       "Type d'assurance",
                       "Allergies",
                       "Maladies chroniques",
                       "Notes"};
  s.consultations_header = {"ID d'import patient",
                            "Date de consultation (AAAA-MM-JJ)",
                            "Heure de consultation (HH:MM)",
                            "Motif",
                            "Notes d'examen",
                            "Diagnostic",
                            "Plan",
                            "Date de suivi (AAAA-MM-JJ)",
                            "Poids (kg)",
                            "Taille (cm)",
                            "Tension artérielle",
                            "Température (°C)"};
  s.appointments_header = {"ID d'import patient", "Date du rendez-vous (AAAA-MM-JJ)",
                           "Heure du rendez-vous (HH:MM)", "Type de visite", "Notes"};
  s.insurance_type_labels = {"Aucun", "CNAS", "CASNOS"};
  // Same order as kVisitTypeValues, so "Suivi" at 1 is stored as "follow_up" and "Acte" at 2 as
  // "procedure".
  s.visit_type_labels = {"Consultation", "Suivi", "Acte", "Vaccination", "Certificat", "Autre"};
  s.import_id_required = "L'ID d'import patient est requis";
  s.first_name_required = "Le prénom est requis";
  // AAAA-MM-JJ is only the French spelling of the pattern; IsDate applies the same year-month-day
  // check in every locale.
  s.dob_format = "La date de naissance doit être au format AAAA-MM-JJ";
  // M and F stay untranslated because the parser compares the upper-cased cell with kSexValues,
  // whatever the locale.
  s.sex_format = "Le sexe doit être M ou F";
  s.insurance_type_one_of = "Le type d'assurance doit être : ";
  s.duplicate_import_id =
      "L'ID d'import patient %q est déjà utilisé par une ligne précédente -- chaque "
      "identifiant doit être unique dans ce fichier";
  s.unknown_import_id =
      "L'ID d'import patient %q ne correspond à aucune ligne de la feuille Patients";
  s.consult_date_required = "La date de consultation est requise";
  s.consult_date_format = "La date de consultation doit être au format AAAA-MM-JJ";
  s.consult_time_required = "L'heure de consultation est requise";
  s.consult_time_format = "L'heure de consultation doit être au format HH:MM (24h)";
  s.follow_up_format = "La date de suivi doit être au format AAAA-MM-JJ";
  s.sched_date_required = "La date du rendez-vous est requise";
  s.sched_date_format = "La date du rendez-vous doit être au format AAAA-MM-JJ";
  s.sched_time_required = "L'heure du rendez-vous est requise";
  s.sched_time_format = "L'heure du rendez-vous doit être au format HH:MM (24h)";
  s.past_appointment =
      "La date/heure du rendez-vous est dans le passé -- la feuille Rendez-vous est réservée "
      "aux visites à venir ; les visites passées vont dans la feuille Consultations";
  s.visit_type_one_of = "Le type de visite doit être : ";
  s.instructions_lines = {
      "Comment utiliser ce fichier",
      "",
      "1. Feuille Patients : une ligne par patient. « ID d'import patient » est une valeur "
      "courte de votre choix (P1, P2, ...) -- elle doit seulement être unique dans ce fichier.",
      "2. Feuille Consultations : une ligne par visite passée. Indiquez le même « ID d'import "
      "patient » que celui utilisé pour ce patient dans la feuille Patients.",
      "3. Feuille Rendez-vous : uniquement pour les visites déjà programmées dans le futur -- "
      "pas l'historique des visites passées, qui va dans la feuille Consultations.",
      "4. Les dates sont au format AAAA-MM-JJ, les heures au format 24h HH:MM.",
      "5. Ne laissez l'« ID d'import patient » vide que sur les lignes supplémentaires "
      "inutilisées de la feuille Patients -- les lignes de Consultations/Rendez-vous avec un ID "
      "d'import patient vide ou non reconnu seront ignorées."};
  return s;
}

ImportStrings Arabic() {
  ImportStrings s;
  // The Arabic sheet names match no English or French one, so they get entries of their own in the
  // header map.
  s.patients_sheet = "المرضى";
  s.consultations_sheet = "الاستشارات";
  s.appointments_sheet = "المواعيد";
  s.instructions_sheet = "التعليمات";
  s.failures_sheet = "الإخفاقات";
  s.row_number_column = "رقم السطر";
  s.reason_column = "سبب الفشل";
  s.nothing_failed_message = "لا توجد إخفاقات.";
  s.not_imported_reason = "لم يُستورد";
  s.already_imported_reason = "تم استيراده سابقًا";
  s.patient_uuid_column = "UUID المريض";
  s.patients_header = {"معرف استيراد المريض",
                       "الاسم الأول",
                       "اسم العائلة",
                       "تاريخ الميلاد (YYYY-MM-DD)",
                       "الجنس",
                       "الهاتف",
                       "العنوان",
                       "رقم التعريف الوطني",
                       "فصيلة الدم",
                       "نوع التأمين",
                       "الحساسيات",
                       "الأمراض المزمنة",
                       "ملاحظات"};
  s.consultations_header = {"معرف استيراد المريض",
                            "تاريخ الاستشارة (YYYY-MM-DD)",
                            "وقت الاستشارة (HH:MM)",
                            "سبب الزيارة",
                            "ملاحظات الفحص",
                            "التشخيص",
                            "الخطة",
                            "تاريخ المتابعة (YYYY-MM-DD)",
                            "الوزن (kg)",
                            "الطول (cm)",
                            "ضغط الدم",
                            "درجة الحرارة (°C)"};
  s.appointments_header = {"معرف استيراد المريض", "تاريخ الموعد (YYYY-MM-DD)",
                           "وقت الموعد (HH:MM)", "نوع الزيارة", "ملاحظات"};
  // CNAS and CASNOS are the same in each language and at the same index, so it does not matter
  // which locale's entry LabelMap meets first.
  s.insurance_type_labels = {"لا شيء", "CNAS", "CASNOS"};
  s.visit_type_labels = {"استشارة", "متابعة", "عملية", "تطعيم", "شهادة", "أخرى"};
  s.import_id_required = "معرف استيراد المريض مطلوب";
  s.first_name_required = "الاسم الأول مطلوب";
  s.dob_format = "يجب أن يكون تاريخ الميلاد بصيغة YYYY-MM-DD";
  s.sex_format = "يجب أن يكون الجنس M أو F";
  s.insurance_type_one_of = "يجب أن يكون نوع التأمين أحد: ";
  s.duplicate_import_id =
      "معرف استيراد المريض %q مستخدم بالفعل في سطر سابق -- يجب أن يكون كل معرف فريدًا داخل "
      "هذا الملف";
  s.unknown_import_id = "معرف استيراد المريض %q لا يطابق أي سطر في ورقة المرضى";
  s.consult_date_required = "تاريخ الاستشارة مطلوب";
  s.consult_date_format = "يجب أن يكون تاريخ الاستشارة بصيغة YYYY-MM-DD";
  s.consult_time_required = "وقت الاستشارة مطلوب";
  s.consult_time_format = "يجب أن يكون وقت الاستشارة بصيغة HH:MM (24 ساعة)";
  s.follow_up_format = "يجب أن يكون تاريخ المتابعة بصيغة YYYY-MM-DD";
  s.sched_date_required = "تاريخ الموعد مطلوب";
  s.sched_date_format = "يجب أن يكون تاريخ الموعد بصيغة YYYY-MM-DD";
  s.sched_time_required = "وقت الموعد مطلوب";
  s.sched_time_format = "يجب أن يكون وقت الموعد بصيغة HH:MM (24 ساعة)";
  s.past_appointment =
      "تاريخ/وقت الموعد في الماضي -- ورقة المواعيد مخصصة للزيارات القادمة فقط؛ الزيارات "
      "السابقة تُسجَّل في ورقة الاستشارات";
  s.visit_type_one_of = "يجب أن يكون نوع الزيارة أحد: ";
  s.instructions_lines = {
      "كيفية استخدام هذا الملف",
      "",
      "1. ورقة المرضى: سطر واحد لكل مريض. «معرف استيراد المريض» قيمة قصيرة تختارها بنفسك "
      "(P1، P2، ...) -- يكفي أن تكون فريدة داخل هذا الملف فقط.",
      "2. ورقة الاستشارات: سطر واحد لكل زيارة سابقة. استخدم نفس «معرف استيراد المريض» "
      "المستخدم لهذا المريض في ورقة المرضى.",
      "3. ورقة المواعيد: فقط للزيارات المحجوزة مسبقًا في المستقبل -- وليس لتاريخ الزيارات "
      "السابقة، الذي يُسجَّل في ورقة الاستشارات.",
      "4. التواريخ بصيغة YYYY-MM-DD، والأوقات بصيغة 24 ساعة HH:MM.",
      "5. لا تترك «معرف استيراد المريض» فارغًا إلا في الأسطر الإضافية غير المستخدمة في ورقة "
      "المرضى -- أما أسطر الاستشارات/المواعيد التي يكون فيها معرف استيراد المريض فارغًا أو "
      "غير معروف فسيتم تجاهلها."};
  return s;
}

// Members are initialised in declaration order and before the constructor body runs, so the three
// records are complete when the body reads them.
struct Tables {
  ImportStrings en = English();
  ImportStrings fr = French();
  ImportStrings ar = Arabic();
  std::map<std::string, std::vector<std::string>, std::less<>> headers;

  Tables() {
    // Later locales overwrite earlier ones under a shared name: "Patients" and "Consultations" end
    // with the French titles. The nine assignments leave seven keys, those two plus
    // "Appointments", "Rendez-vous" and the three Arabic names.
    for (const ImportStrings* s : {&en, &fr, &ar}) {
      headers[s->patients_sheet] = s->patients_header;
      headers[s->consultations_sheet] = s->consultations_header;
      headers[s->appointments_sheet] = s->appointments_header;
    }
  }
};

const Tables& TheTables() {
  // A function-local static is initialised once even if several threads arrive together, and it
  // does not depend on the initialisation order of globals in other files.
  static const Tables tables;
  return tables;
}

}  // namespace

const ImportStrings& StringsFor(std::string_view locale) {
  const Tables& t = TheTables();
  // Case and region count: "EN" or "en-US" matches neither test and gets French.
  if (locale == "en") return t.en;
  if (locale == "ar") return t.ar;
  return t.fr;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& SheetHeaders() {
  return TheTables().headers;
}

}  // namespace norvessa::routes::imports

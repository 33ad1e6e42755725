// Texts of the inputs every page shares (numbers typed the local way and their bounds,
// days), and of a patient's facts brought into the consultation editor.
export const kLocaleTexts: Record<string, [fr: string, ar: string]> = {
  "Enter an amount such as {{example}}": ["Saisissez un montant comme {{example}}", "أدخل مبلغًا مثل {{example}}"],
  "Enter a whole number such as {{example}}": ["Saisissez un nombre entier comme {{example}}", "أدخل عددًا صحيحًا مثل {{example}}"],
  "Enter a number from {{min}} to {{max}}": ["Saisissez un nombre de {{min}} à {{max}}", "أدخل رقمًا من {{min}} إلى {{max}}"],
  "Enter a number of at least {{min}}": ["Saisissez un nombre d'au moins {{min}}", "أدخل رقمًا لا يقل عن {{min}}"],
  "Enter a number of at most {{max}}": ["Saisissez un nombre d'au plus {{max}}", "أدخل رقمًا لا يزيد عن {{max}}"],
  "{{min}} to {{max}}": ["{{min}} à {{max}}", "من {{min}} إلى {{max}}"],
  "Failed to load the allergies": ["Impossible de charger les allergies", "تعذّر تحميل الحساسيات"],
  "No printer service on this computer": ["Aucun service d'impression sur cet ordinateur", "لا توجد خدمة طباعة على هذا الحاسوب"],
  "Main Workstation": ["Poste principal", "محطة العمل الرئيسية"],
  "Chronic conditions": ["Maladies chroniques", "الأمراض المزمنة"],
  // Destinations of the command palette
  "Visits, examinations and clinical notes": ["Visites, examens et notes cliniques", "الزيارات والفحوص والملاحظات السريرية"],
  "Prescriptions and medication": ["Ordonnances et traitements", "الوصفات والأدوية"],
  "Medication catalogue": ["Catalogue des médicaments", "دليل الأدوية"],
  "Export clinic data": ["Exporter les données de la clinique", "تصدير بيانات العيادة"],
  "Bring data over from another system": ["Reprendre les données d'un autre logiciel", "نقل البيانات من نظام آخر"],
  "Saved to {{path}}": ["Enregistré dans {{path}}", "تم الحفظ في {{path}}"],
  "Phone number must have 9 or 10 digits": ["Le numéro de téléphone doit compter 9 ou 10 chiffres", "يجب أن يتكون رقم الهاتف من 9 أو 10 أرقام"],
  "dd/mm/yyyy": ["jj/mm/aaaa", "يوم/شهر/سنة"],
  "hh:mm": ["hh:mm", "سا:د"],
  "Enter a time such as {{example}}": ["Saisissez une heure comme {{example}}", "أدخل وقتًا مثل {{example}}"],
  "Enter a day and a time such as 16/12/2026 14:30": [
    "Saisissez un jour et une heure comme 16/12/2026 14:30",
    "أدخل يومًا ووقتًا مثل 16/12/2026 14:30",
  ],
  "A number in this form cannot be read: correct the field marked in red": [
    "Un nombre de ce formulaire est illisible : corrigez le champ marqué en rouge",
    "تعذّرت قراءة رقم في هذا النموذج: صحّح الحقل المعلَّم بالأحمر",
  ],
};

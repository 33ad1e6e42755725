// Texts that several page groups show alike (a doctor, a service, a record's history), kept
// once so that each page says them the same way.
export const kSharedTexts: Record<string, [fr: string, ar: string]> = {
  Doctor: ["Médecin", "الطبيب"],
  Service: ["Service", "الخدمة"],
  Visit: ["Visite", "زيارة"],
  Imaging: ["Imagerie", "تصوير طبي"],
  History: ["Historique", "السجل"],
  Number: ["Numéro", "الرقم"],
  "Failed to load services": ["Impossible de charger les services", "تعذّر تحميل الخدمات"],
  "Failed to load the service": ["Impossible de charger le service", "تعذّر تحميل الخدمة"],
  "Failed to record the upload": ["Impossible d'enregistrer le fichier envoyé", "تعذّر تسجيل الملف المرفوع"],
  Print: ["Imprimer", "طباعة"],
  "Save as PDF": ["Enregistrer en PDF", "حفظ بصيغة PDF"],
  Void: ["Invalider", "إبطال"],
  Voided: ["Invalidé", "مُبطَل"],
  "Show voided": ["Afficher les invalidés", "عرض المُبطَلة"],
  "Void reason": ["Motif de l'invalidation", "سبب الإبطال"],
  Amount: ["Montant", "المبلغ"],
  Urgent: ["Urgent", "عاجل"],
  "Not available yet": ["Pas encore disponible", "غير متاح بعد"],
};

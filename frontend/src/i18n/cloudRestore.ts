// Texts of the restore from the cloud copy: the Backup section's card, the set-up's button,
// the dialog with its stages and the restored kinds, and the program's own refusal.
export const kCloudRestoreTexts: Record<string, [fr: string, ar: string]> = {
  "Restore from cloud": ["Restaurer depuis le cloud", "الاستعادة من السحابة"],
  "Bring the clinic's records back from its cloud copy, the one sync keeps up to date.": [
    "Ramener les dossiers de la clinique depuis sa copie dans le cloud, celle que la synchronisation tient à jour.",
    "إعادة سجلات العيادة من نسختها السحابية، التي تبقيها المزامنة محدَّثة.",
  ],
  "Asking the cloud for the clinic's copy": [
    "Recherche de la copie de la clinique dans le cloud",
    "جارٍ سؤال السحابة عن نسخة العيادة",
  ],
  "The cloud holds no copy of this clinic yet: nothing to restore.": [
    "Le cloud ne contient encore aucune copie de cette clinique : rien à restaurer.",
    "لا تحتوي السحابة بعد على أي نسخة من هذه العيادة: لا شيء للاستعادة.",
  ],
  "Couldn't ask the cloud for the clinic's copy": [
    "Impossible de demander au cloud la copie de la clinique",
    "تعذّر سؤال السحابة عن نسخة العيادة",
  ],
  "The restore from the cloud did not complete": [
    "La restauration depuis le cloud ne s'est pas terminée",
    "لم تكتمل الاستعادة من السحابة",
  ],
  "The clinic's records come back from its cloud copy into this computer's data; records changed here more recently are kept. While the restore applies, saves on every station of the clinic pause, and go on once it ends.": [
    "Les dossiers de la clinique reviennent de sa copie dans le cloud dans les données de cet ordinateur ; les dossiers modifiés ici plus récemment sont gardés. Pendant que la restauration s'applique, les enregistrements sont suspendus sur tous les postes de la clinique, et reprennent dès qu'elle se termine.",
    "تعود سجلات العيادة من نسختها السحابية إلى بيانات هذا الحاسوب، وتُحفظ السجلات التي عُدِّلت هنا في وقت أحدث. أثناء تطبيق الاستعادة يتوقف الحفظ مؤقتًا على كل أجهزة العيادة، ثم يُستأنف بمجرد انتهائها.",
  ],
  "The clinic's records come back from its cloud copy onto this computer.": [
    "Les dossiers de la clinique reviennent de sa copie dans le cloud sur cet ordinateur.",
    "تعود سجلات العيادة من نسختها السحابية إلى هذا الحاسوب.",
  ],
  "Images are not brought back now: each one loads from the cloud the first time it is opened.": [
    "Les images ne sont pas ramenées maintenant : chacune se charge depuis le cloud la première fois qu'elle est ouverte.",
    "لا تُعاد الصور الآن: تُحمَّل كل صورة من السحابة في أول مرة تُفتح فيها.",
  ],
  "The clinic's records are back from the cloud. Images load as they are opened, which needs the connection to the cloud.": [
    "Les dossiers de la clinique sont revenus du cloud. Les images se chargent à mesure qu'elles sont ouvertes, ce qui demande la connexion au cloud.",
    "عادت سجلات العيادة من السحابة. تُحمَّل الصور عند فتحها، وهذا يتطلب الاتصال بالسحابة.",
  ],

  // Stages
  "Fetching from the cloud: {{kind}}": ["Récupération depuis le cloud : {{kind}}", "جارٍ الجلب من السحابة: {{kind}}"],
  "Restoring: {{kind}}": ["Restauration : {{kind}}", "جارٍ الاستعادة: {{kind}}"],
  "Rebuilding the drug reference data": [
    "Reconstruction des données de référence des médicaments",
    "جارٍ إعادة بناء البيانات المرجعية للأدوية",
  ],
  "Restore complete": ["Restauration terminée", "اكتملت الاستعادة"],
  "The restore stopped": ["La restauration s'est arrêtée", "توقفت الاستعادة"],

  // The restored kinds
  "file records": ["fiches des fichiers", "سجلات الملفات"],
  "staff accounts": ["comptes du personnel", "حسابات الموظفين"],
  "billable services": ["prestations facturables", "الخدمات القابلة للفوترة"],
  "billing conventions": ["conventions de facturation", "اتفاقيات الفوترة"],
  practitioners: ["praticiens", "الأطباء الممارسون"],
  patients: ["patients", "المرضى"],
  appointments: ["rendez-vous", "المواعيد"],
  consultations: ["consultations", "الاستشارات"],
  "patient allergies": ["allergies des patients", "حساسيات المرضى"],
  "patient conditions": ["maladies des patients", "أمراض المرضى"],
  "emergency contacts": ["contacts d'urgence", "جهات الاتصال في الطوارئ"],
  "medical history": ["antécédents médicaux", "السوابق الطبية"],
  vaccinations: ["vaccinations", "التطعيمات"],
  "waiting list": ["liste d'attente", "قائمة الانتظار"],
  "staff schedules": ["horaires du personnel", "جداول دوام الموظفين"],
  "document templates": ["modèles de documents", "قوالب المستندات"],
  "services covered by conventions": ["prestations couvertes par les conventions", "الخدمات المشمولة بالاتفاقيات"],
  "bundle components": ["composants des forfaits", "مكوّنات الباقات"],
  "role permissions": ["droits des rôles", "صلاحيات الأدوار"],
  "visit services": ["prestations des visites", "خدمات الزيارات"],
  prescriptions: ["ordonnances", "الوصفات الطبية"],
  "laboratory requests": ["demandes d'analyses", "طلبات التحاليل"],
  "laboratory request items": ["lignes des demandes d'analyses", "بنود طلبات التحاليل"],
  "issued documents": ["documents émis", "المستندات الصادرة"],
  "convention enrolments": ["adhésions aux conventions", "الانتساب إلى الاتفاقيات"],
  "consultation attachments": ["pièces jointes des consultations", "مرفقات الاستشارات"],
  "patient medications": ["traitements des patients", "أدوية المرضى"],
  "manual drugs": ["médicaments ajoutés à la main", "الأدوية المضافة يدويًا"],
  "prescription lines": ["lignes des ordonnances", "بنود الوصفات"],
  "favourite drugs": ["médicaments favoris", "الأدوية المفضلة"],
  "drug usage": ["utilisation des médicaments", "استخدام الأدوية"],
  payments: ["paiements", "المدفوعات"],
  "payment transactions": ["versements", "معاملات الدفع"],
  "payment lines": ["lignes des paiements", "بنود المدفوعات"],
  notifications: ["notifications", "الإشعارات"],

  // The program's refusal of a second run
  "a cloud restore is already running": [
    "une restauration depuis le cloud est déjà en cours",
    "هناك استعادة من السحابة قيد التنفيذ بالفعل",
  ],
};

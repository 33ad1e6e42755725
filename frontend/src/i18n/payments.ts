// The billing page, a payment's sheet, the record's payments and the revenue summary.
export const kPaymentTexts: Record<string, [fr: string, ar: string]> = {
  Payments: ["Paiements", "المدفوعات"],
  "Collect and manage payments": ["Encaisser et gérer les paiements", "تحصيل المدفوعات وإدارتها"],

  // Revenue summary
  "Week to date": ["Semaine en cours", "منذ بداية الأسبوع"],
  "Month to date": ["Mois en cours", "منذ بداية الشهر"],
  "{{count}} payment steps": ["{{count}} règlements", "{{count}} دفعات"],
  "Failed to load the revenue summary": ["Impossible de charger le résumé des recettes", "تعذّر تحميل ملخص الإيرادات"],
  "No revenue yet": ["Aucune recette pour l'instant", "لا توجد إيرادات بعد"],

  // Statuses
  Pending: ["En attente", "قيد الانتظار"],
  "Partly paid": ["Payé en partie", "مدفوع جزئيًا"],
  Refunded: ["Remboursé", "مُسترجع"],
  "Not submitted": ["Non soumise", "غير مقدمة"],
  Submitted: ["Soumise", "مقدمة"],
  Accepted: ["Acceptée", "مقبولة"],
  Rejected: ["Rejetée", "مرفوضة"],
  "Convention changed": ["Convention modifiée", "تغيير الاتفاقية"],
  "Discount changed": ["Remise modifiée", "تغيير التخفيض"],
  "Services changed": ["Prestations modifiées", "تغيير الخدمات"],

  // Checks and the server's refusals
  "The discount must be greater than zero": ["La remise doit être supérieure à zéro", "يجب أن يكون التخفيض أكبر من صفر"],
  "A reason is required for a discount": ["Un motif est requis pour une remise", "السبب مطلوب للتخفيض"],
  "The convention is required": ["La convention est requise", "الاتفاقية مطلوبة"],
  "Choose a claim status from the list": ["Choisissez un état de demande dans la liste", "اختر حالة المطالبة من القائمة"],
  "The claim reference must be at most 100 characters": [
    "La référence de la demande ne doit pas dépasser 100 caractères",
    "يجب ألا يتجاوز مرجع المطالبة 100 حرف",
  ],
  "This change would give back more than was collected": [
    "Ce changement rendrait plus que ce qui a été encaissé",
    "هذا التغيير سيُرجع أكثر مما تم تحصيله",
  ],
  "This payment would exceed the remaining balance": ["Ce règlement dépasserait le reste à payer", "هذه الدفعة تتجاوز المبلغ المتبقي"],
  "This payment is settled and takes no new step": [
    "Ce paiement est soldé et ne prend plus de règlement",
    "هذه الفاتورة مسددة ولا تقبل دفعة جديدة",
  ],
  "This payment is closed and can no longer be changed": [
    "Ce paiement est clos et ne peut plus être modifié",
    "هذه الفاتورة مغلقة ولا يمكن تعديلها",
  ],
  "A refund entry can't be refunded again": ["Un remboursement ne peut pas être remboursé à nouveau", "لا يمكن استرجاع عملية استرجاع مرة أخرى"],
  "This payment step has already been refunded": ["Ce règlement a déjà été remboursé", "تم استرجاع هذه الدفعة من قبل"],
  "The discount can't exceed the patient's share": [
    "La remise ne peut pas dépasser la part du patient",
    "لا يمكن أن يتجاوز التخفيض حصة المريض",
  ],
  "Select how the refund will be given back": ["Choisissez comment le remboursement sera rendu", "اختر طريقة إرجاع المبلغ"],
};

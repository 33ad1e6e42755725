// The sync conflicts page, a record's conflicts part, the mark of flagged rows and the
// clock-skew banner; the server's texts of the review are keys here too.
export const kConflictTexts: Record<string, [fr: string, ar: string]> = {
  "This device": ["Cet appareil", "هذا الجهاز"],
  Cloud: ["Cloud", "السحابة"],
  "The cloud copy was kept -- this device's copy was set aside.": [
    "La copie du cloud a été gardée -- celle de cet appareil a été mise de côté.",
    "تم الاحتفاظ بنسخة السحابة -- ووُضعت نسخة هذا الجهاز جانبًا.",
  ],
  "This device's copy was kept -- the cloud copy was set aside.": [
    "La copie de cet appareil a été gardée -- celle du cloud a été mise de côté.",
    "تم الاحتفاظ بنسخة هذا الجهاز -- ووُضعت نسخة السحابة جانبًا.",
  ],
  "Both copies are identical -- this was a timing difference, not a data conflict.": [
    "Les deux copies sont identiques -- c'était un décalage dans le temps, pas un conflit de données.",
    "النسختان متطابقتان -- كان ذلك فرقًا في التوقيت وليس تعارضًا في البيانات.",
  ],
  "Keep this device's copy": ["Garder la copie de cet appareil", "الاحتفاظ بنسخة هذا الجهاز"],
  "Keep the cloud copy": ["Garder la copie du cloud", "الاحتفاظ بنسخة السحابة"],
  "Kept copy": ["Copie gardée", "النسخة المحتفَظ بها"],
  Identical: ["Identiques", "متطابقتان"],
  "Show differences": ["Voir les différences", "عرض الفروق"],
  "Hide differences": ["Masquer les différences", "إخفاء الفروق"],
  "Clear {{count}} identical": ["Effacer {{count}} identiques", "مسح {{count}} متطابقة"],
  "Cleared {{count}} identical conflicts": ["{{count}} conflits identiques effacés", "تم مسح {{count}} تعارضات متطابقة"],
  "Failed to clear {{count}} of {{total}} identical conflicts": [
    "Impossible d'effacer {{count}} des {{total}} conflits identiques",
    "تعذّر مسح {{count}} من أصل {{total}} تعارضات متطابقة",
  ],
  Reload: ["Actualiser", "تحديث"],
  "Show all": ["Tout afficher", "عرض الكل"],
  "Nothing to review: every record is in sync.": [
    "Rien à examiner : tous les dossiers sont synchronisés.",
    "لا شيء للمراجعة: كل السجلات متزامنة.",
  ],
  "{{count}} records are waiting for related records to arrive": [
    "{{count}} enregistrements attendent l'arrivée des enregistrements liés",
    "{{count}} سجلات تنتظر وصول السجلات المرتبطة بها",
  ],
  Record: ["Enregistrement", "السجل"],
  "Payment step": ["Règlement", "دفعة"],
  "No open conflict on this record": ["Aucun conflit ouvert sur ce dossier", "لا يوجد تعارض مفتوح في هذا السجل"],
  "Unresolved sync conflict": ["Conflit de synchronisation non résolu", "تعارض مزامنة غير محسوم"],
  "Failed to retry the row": ["Impossible de relancer l'enregistrement", "تعذّرت إعادة محاولة السجل"],
  "Failed to dismiss the row": ["Impossible d'écarter l'enregistrement", "تعذّر تجاهل السجل"],
  // Fields compared that no other page labels
  "Scheduled time": ["Heure prévue", "الموعد المحدد"],
  "Amount paid": ["Montant payé", "المبلغ المدفوع"],
  "Cancellation reason": ["Motif d'annulation", "سبب الإلغاء"],
  "Discount reason": ["Motif de la remise", "سبب التخفيض"],
  // The server's texts
  "Failed to sync": ["Échec de synchronisation", "فشلت المزامنة"],
  "Failed to load sync conflicts": ["Impossible de charger les conflits de synchronisation", "تعذّر تحميل تعارضات المزامنة"],
  "Failed to load failed syncs": ["Impossible de charger les synchronisations échouées", "تعذّر تحميل عمليات المزامنة الفاشلة"],
  "Failed to resolve the conflict": ["Impossible de résoudre le conflit", "تعذّر حسم التعارض"],
  "Conflict resolved": ["Conflit résolu", "تم حسم التعارض"],
  "this conflict was already resolved": ["ce conflit a déjà été résolu", "تم حسم هذا التعارض من قبل"],
  "the chosen copy could not be written": ["la copie choisie n'a pas pu être enregistrée", "تعذّر حفظ النسخة المختارة"],
  "Queued to sync again on the next pass": [
    "Sera synchronisé à nouveau au prochain passage",
    "ستُعاد مزامنته في الجولة القادمة",
  ],
  "Sync isn't available on this server": ["La synchronisation n'est pas disponible sur ce serveur", "المزامنة غير متاحة على هذا الخادم"],
  "the row no longer exists locally": ["l'enregistrement n'existe plus sur ce poste", "لم يعد هذا السجل موجودًا على هذا الجهاز"],
  "the record is no longer held": ["l'enregistrement n'est plus en attente", "لم يعد هذا السجل معلَّقًا"],
  // The clock-skew banner of workstations
  "This computer's clock is {{count}} minutes ahead of the cloud service. Turn on automatic time sync in the system's date and time settings.": [
    "L'horloge de cet ordinateur avance de {{count}} minutes sur le service cloud. Activez la mise à l'heure automatique dans les réglages de date et d'heure du système.",
    "ساعة هذا الحاسوب متقدمة بـ {{count}} دقائق عن الخدمة السحابية. فعّلوا ضبط الوقت التلقائي في إعدادات التاريخ والوقت في النظام.",
  ],
  "This computer's clock is {{count}} minutes behind the cloud service. Turn on automatic time sync in the system's date and time settings.": [
    "L'horloge de cet ordinateur retarde de {{count}} minutes sur le service cloud. Activez la mise à l'heure automatique dans les réglages de date et d'heure du système.",
    "ساعة هذا الحاسوب متأخرة بـ {{count}} دقائق عن الخدمة السحابية. فعّلوا ضبط الوقت التلقائي في إعدادات التاريخ والوقت في النظام.",
  ],
};

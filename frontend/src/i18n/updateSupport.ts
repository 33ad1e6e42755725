// Texts of the update offer and the support chat.
export const kUpdateSupportTexts: Record<string, [fr: string, ar: string]> = {
  // Update offer and progress
  "An update is available": ["Une mise à jour est disponible", "يتوفر تحديث"],
  "Required update": ["Mise à jour obligatoire", "تحديث إلزامي"],
  "Marked as required by the release": ["Indiquée comme obligatoire par la version", "مُعلَّم كإلزامي في هذا الإصدار"],
  "Installing restarts this computer's Norvessa. The other computers lose the connection for a moment and reconnect by themselves.": [
    "L'installation redémarre Norvessa sur cet ordinateur. Les autres ordinateurs perdent la connexion un instant et se reconnectent d'eux-mêmes.",
    "يؤدي التثبيت إلى إعادة تشغيل Norvessa على هذا الحاسوب. تفقد الحواسيب الأخرى الاتصال للحظة ثم تعيد الاتصال تلقائيًا.",
  ],
  Install: ["Installer", "تثبيت"],
  Later: ["Plus tard", "لاحقًا"],
  "Downloading the update": ["Téléchargement de la mise à jour", "جارٍ تنزيل التحديث"],
  "Backing up the clinic's data": ["Sauvegarde des données de la clinique", "جارٍ نسخ بيانات العيادة احتياطيًا"],
  "Installing the update": ["Installation de la mise à jour", "جارٍ تثبيت التحديث"],
  "Restarting Norvessa": ["Redémarrage de Norvessa", "جارٍ إعادة تشغيل Norvessa"],
  "The update failed": ["La mise à jour a échoué", "فشل التحديث"],
  "About the last update": ["À propos de la dernière mise à jour", "بخصوص التحديث الأخير"],
  "the update to {{to}} didn't start, so {{from}} was put back": [
    "la mise à jour vers {{to}} n'a pas démarré, la version {{from}} a donc été remise en place",
    "لم يبدأ التحديث إلى {{to}}، لذا أُعيد الإصدار {{from}}",
  ],
  "The backup before the update failed: {{reason}}. The update goes on; the earlier backups are kept.": [
    "La sauvegarde avant la mise à jour a échoué : {{reason}}. La mise à jour continue ; les sauvegardes précédentes sont conservées.",
    "فشل النسخ الاحتياطي قبل التحديث: {{reason}}. يستمر التحديث، وتُحفَظ النسخ الاحتياطية السابقة.",
  ],

  // Support chat
  Support: ["Assistance", "الدعم"],
  "Contact Support": ["Contacter l'assistance", "التواصل مع الدعم"],
  "Chat with support": ["Discussion avec l'assistance", "المحادثة مع الدعم"],
  support: ["assistance", "الدعم"],
  You: ["Vous", "أنت"],
  Live: ["En direct", "مباشر"],
  "Not live": ["Hors direct", "غير مباشر"],
  "This conversation is closed. A new message starts a new one.": [
    "Cette conversation est close. Un nouveau message en ouvre une nouvelle.",
    "هذه المحادثة مغلقة. تبدأ رسالة جديدة محادثة جديدة.",
  ],
  "Support can't be reached right now. Messages wait here and go out when the connection is back.": [
    "L'assistance est injoignable pour le moment. Les messages attendent ici et partent dès le retour de la connexion.",
    "لا يمكن الوصول إلى الدعم حاليًا. تنتظر الرسائل هنا وتُرسَل عند عودة الاتصال.",
  ],
  "No connection to support right now. The message waits and goes out when the connection is back.": [
    "Pas de connexion à l'assistance pour le moment. Le message attend et part dès le retour de la connexion.",
    "لا يوجد اتصال بالدعم حاليًا. تنتظر الرسالة وتُرسَل عند عودة الاتصال.",
  ],
  "The conversation couldn't be loaded": ["Impossible de charger la conversation", "تعذّر تحميل المحادثة"],
  "No messages yet. Write to support below.": [
    "Aucun message pour l'instant. Écrivez à l'assistance ci-dessous.",
    "لا توجد رسائل بعد. اكتب إلى الدعم أدناه.",
  ],
  "Waiting to be sent": ["En attente d'envoi", "في انتظار الإرسال"],
  Discard: ["Abandonner", "تجاهل"],
  "Write to support": ["Écrire à l'assistance", "اكتب إلى الدعم"],
  Send: ["Envoyer", "إرسال"],
  "Attach a screenshot": ["Joindre une capture d'écran", "إرفاق لقطة شاشة"],
  "Screenshot attached": ["Capture d'écran jointe", "لقطة شاشة مرفقة"],
  "Screenshots can be at most 5 MB": [
    "Les captures d'écran peuvent faire au plus 5 Mo",
    "يجب ألا يتجاوز حجم لقطة الشاشة 5 ميغابايت",
  ],
  "Only PNG or JPEG screenshots can be attached": [
    "Seules les captures d'écran PNG ou JPEG peuvent être jointes",
    "يمكن إرفاق لقطات الشاشة بصيغة PNG أو JPEG فقط",
  ],
  "Write a message or attach a screenshot": ["Écrivez un message ou joignez une capture d'écran", "اكتب رسالة أو أرفق لقطة شاشة"],
  "Support asked for this computer's logs": [
    "L'assistance demande les journaux de cet ordinateur",
    "طلب الدعم سجلات هذا الحاسوب",
  ],
  "Send logs": ["Envoyer les journaux", "إرسال السجلات"],
};

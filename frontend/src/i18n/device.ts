// Texts of the station's own settings (Device, Network), the logs page and the
// destinations still to come, with the program's and the server's messages they show.
export const kDeviceTexts: Record<string, [fr: string, ar: string]> = {
  // Destinations
  Backup: ["Sauvegarde", "النسخ الاحتياطي"],
  "Backup and restore clinic data": ["Sauvegarder et restaurer les données de la clinique", "نسخ بيانات العيادة احتياطيًا واستعادتها"],
  "Sync Conflicts": ["Conflits de synchronisation", "تعارضات المزامنة"],
  "Review records changed on two devices at once": [
    "Examiner les dossiers modifiés sur deux appareils à la fois",
    "مراجعة السجلات التي عُدّلت على جهازين في الوقت نفسه",
  ],
  Network: ["Réseau", "الشبكة"],
  "LAN server and connection controls": ["Serveur local et connexion", "خادم الشبكة المحلية والتحكم في الاتصال"],
  Logs: ["Journaux", "السجلات"],
  "View and send this device's log files": [
    "Consulter et envoyer les journaux de cet appareil",
    "عرض ملفات سجل هذا الجهاز وإرسالها",
  ],

  // Device
  "Device identifier": ["Identifiant de l'appareil", "معرّف الجهاز"],
  "Derived from this computer and cannot be edited.": [
    "Calculé à partir de cet ordinateur, il ne peut pas être modifié.",
    "مستخرج من هذا الحاسوب ولا يمكن تعديله.",
  ],
  Printing: ["Impression", "الطباعة"],
  "Ask every time": ["Demander à chaque fois", "السؤال في كل مرة"],
  "Print a test page": ["Imprimer une page de test", "طباعة صفحة اختبار"],
  "Please select a printer first": ["Veuillez d'abord choisir une imprimante", "يرجى اختيار طابعة أولًا"],
  "Workstation name is required": ["Le nom du poste est obligatoire", "اسم محطة العمل مطلوب"],
  "Device settings saved": ["Paramètres de l'appareil enregistrés", "تم حفظ إعدادات الجهاز"],
  "Station name is required": ["Le nom du poste est obligatoire.", "اسم المحطة مطلوب"],
  "Station name must be at most 100 characters": [
    "Le nom du poste doit contenir au plus 100 caractères",
    "يجب ألا يتجاوز اسم المحطة 100 حرف",
  ],
  "Failed to retrieve station": ["Impossible de lire le poste", "تعذّرت قراءة بيانات المحطة"],
  "Failed to upsert station": ["Impossible d'enregistrer le poste", "تعذّر حفظ بيانات المحطة"],
  "Failed to parse station settings": ["Les réglages du poste sont illisibles", "تعذّرت قراءة إعدادات المحطة"],

  // Network
  "This station": ["Ce poste", "هذه المحطة"],
  "Server mode: this computer runs the clinic server": [
    "Mode serveur : cet ordinateur fait tourner le serveur de la clinique",
    "وضع الخادم: يشغّل هذا الحاسوب خادم العيادة",
  ],
  "Client mode: this computer connects to the clinic server": [
    "Mode client : cet ordinateur se connecte au serveur de la clinique",
    "وضع العميل: يتصل هذا الحاسوب بخادم العيادة",
  ],
  "Switch to client mode": ["Passer en mode client", "التحويل إلى وضع العميل"],
  "Switch to server mode": ["Passer en mode serveur", "التحويل إلى وضع الخادم"],
  "Change mode": ["Changer de mode", "تغيير الوضع"],
  "Changing mode ends the current session and requires you to sign in again.": [
    "Changer de mode met fin à la session en cours et vous oblige à vous reconnecter.",
    "يؤدي تغيير الوضع إلى إنهاء الجلسة الحالية ويتطلب تسجيل الدخول مجددًا.",
  ],
  "Device mode changed. Sign in to continue.": [
    "Le mode de l'appareil a changé. Connectez-vous pour continuer.",
    "تم تغيير وضع الجهاز. سجّل الدخول للمتابعة.",
  ],
  "No clinic server was found. This device remains in server mode.": [
    "Aucun serveur de clinique n'a été trouvé. Cet appareil reste en mode serveur.",
    "لم يتم العثور على خادم للعيادة. يبقى هذا الجهاز في وضع الخادم.",
  ],
  "The local server could not be started. This device remains in client mode.": [
    "Le serveur local n'a pas pu démarrer. Cet appareil reste en mode client.",
    "تعذّر تشغيل الخادم المحلي. يبقى هذا الجهاز في وضع العميل.",
  ],
  "Server reports running but health check failed": [
    "Le serveur se dit démarré mais la vérification de son état a échoué",
    "يفيد الخادم بأنه يعمل لكن فحص سلامته فشل",
  ],
  "Clinic server": ["Serveur de la clinique", "خادم العيادة"],
  "LAN address": ["Adresse sur le réseau local", "العنوان في الشبكة المحلية"],
  Running: ["En marche", "قيد التشغيل"],
  Starting: ["Démarrage", "جارٍ التشغيل"],
  Stopping: ["Arrêt en cours", "جارٍ الإيقاف"],
  "Server error": ["Erreur du serveur", "خطأ في الخادم"],
  "Start the server": ["Démarrer le serveur", "تشغيل الخادم"],
  "Restart the server": ["Redémarrer le serveur", "إعادة تشغيل الخادم"],
  "Stop the server": ["Arrêter le serveur", "إيقاف الخادم"],
  "Connection to the server": ["Connexion au serveur", "الاتصال بالخادم"],
  "Server in use": ["Serveur utilisé", "الخادم المستخدم"],
  "No server in use": ["Aucun serveur utilisé", "لا يوجد خادم مستخدم"],
  Connected: ["Connecté", "متصل"],
  "Check connection": ["Vérifier la connexion", "فحص الاتصال"],
  "employee authentication required": ["l'authentification de l'employé est requise", "يلزم التحقق من هوية الموظف"],
  "admin role required": ["le rôle d'administrateur est requis", "يلزم دور المسؤول"],

  // Logs
  "Reload logs": ["Recharger les journaux", "إعادة تحميل السجلات"],
  "Send last 24h to server": ["Envoyer les dernières 24 h au serveur", "إرسال آخر 24 ساعة إلى الخادم"],
  "No new log lines in the last 24 hours.": [
    "Aucune nouvelle ligne de journal au cours des dernières 24 heures.",
    "لا توجد أسطر سجل جديدة خلال آخر 24 ساعة.",
  ],
  "Sent {{accepted}} new log lines ({{duplicate}} already sent before)": [
    "{{accepted}} nouvelles lignes de journal envoyées ({{duplicate}} déjà envoyées auparavant)",
    "تم إرسال {{accepted}} سطرًا جديدًا من السجل ({{duplicate}} أُرسلت من قبل)",
  ],
  "Log file": ["Fichier journal", "ملف السجل"],
  "This device has no log files yet": ["Cet appareil n'a pas encore de journal", "لا توجد ملفات سجل على هذا الجهاز بعد"],
  "This file has no entries": ["Ce fichier ne contient aucune entrée", "لا يحتوي هذا الملف على أي إدخالات"],
  Level: ["Niveau", "المستوى"],
  Message: ["Message", "الرسالة"],
  "no server is configured for this build": [
    "aucun serveur n'est configuré pour cette version",
    "لم يُضبط أي خادم لهذا الإصدار",
  ],
  "invalid log file name": ["nom de fichier journal invalide", "اسم ملف السجل غير صالح"],
};

// Texts of the Backup section, the backup progress and the quit dialog, with the backup
// module's own answers that these places show.
export const kBackupTexts: Record<string, [fr: string, ar: string]> = {
  // The history and a backup now
  "Backup history": ["Historique des sauvegardes", "سجل النسخ الاحتياطية"],
  "Recent local recovery points available on this device.": [
    "Points de restauration locaux récents disponibles sur cet appareil.",
    "نقاط الاستعادة المحلية الحديثة المتاحة على هذا الجهاز.",
  ],
  "Backup time": ["Date de la sauvegarde", "وقت النسخ الاحتياطي"],
  Size: ["Taille", "الحجم"],
  Computer: ["Ordinateur", "الحاسوب"],
  "Restored {{time}}": ["Restaurée le {{time}}", "استُعيدت في {{time}}"],
  "Scheduled backup": ["Planifiée", "مجدولة"],
  Manual: ["Manuelle", "يدوية"],
  "Before a restore": ["Avant une restauration", "قبل الاستعادة"],
  "Imported backup": ["Importée", "مستوردة"],
  "Older backup": ["Ancienne sauvegarde", "نسخة قديمة"],
  Transferable: ["Transférable", "قابلة للنقل"],
  "Backup completed successfully": ["Sauvegarde terminée avec succès", "اكتمل النسخ الاحتياطي بنجاح"],
  "Backup history retrieved successfully": ["Historique des sauvegardes chargé", "تم تحميل سجل النسخ الاحتياطية"],
  "This device is a client -- the clinic's server holds the real data to back up": [
    "Cet appareil est un poste client : c'est le serveur de la clinique qui détient les données à sauvegarder",
    "هذا الجهاز محطة عميل: خادم العيادة هو الذي يحفظ البيانات الفعلية التي يجب نسخها",
  ],
  "Failed to prepare the backup manifest": ["Impossible de préparer le descriptif de la sauvegarde", "تعذّر تجهيز بيان النسخة الاحتياطية"],
  "Failed to bundle the backup": ["Impossible d'assembler la sauvegarde", "تعذّر تجميع النسخة الاحتياطية"],
  "Backup file saved, but failed to update the recovery catalog": [
    "Fichier de sauvegarde enregistré, mais le catalogue de restauration n'a pas pu être mis à jour",
    "تم حفظ ملف النسخة الاحتياطية، لكن تعذّر تحديث فهرس الاستعادة",
  ],
  "Backups aren't available on this server yet": [
    "Les sauvegardes ne sont pas encore disponibles sur ce serveur",
    "النسخ الاحتياطي غير متاح على هذا الخادم بعد",
  ],

  // Progress
  "Backing up the clinic": ["Sauvegarde de la clinique", "جارٍ النسخ الاحتياطي للعيادة"],
  "Making a transferable backup": ["Création d'une sauvegarde transférable", "جارٍ إنشاء نسخة احتياطية قابلة للنقل"],
  "Copying the database": ["Copie de la base de données", "نسخ قاعدة البيانات"],
  "Checking the copy": ["Vérification de la copie", "التحقق من النسخة"],
  "Writing the backup file": ["Écriture du fichier de sauvegarde", "كتابة ملف النسخة الاحتياطية"],
  "Saving the backup file": ["Enregistrement du fichier de sauvegarde", "حفظ ملف النسخة الاحتياطية"],
  Finished: ["Terminé", "انتهى"],
  "Choosing where to save the file": ["Choix de l'emplacement du fichier", "اختيار مكان حفظ الملف"],
  "The backup failed": ["La sauvegarde a échoué", "فشل النسخ الاحتياطي"],
  "The clinic's main computer is making the backup. This can take a few minutes.": [
    "L'ordinateur principal de la clinique effectue la sauvegarde. Cela peut prendre quelques minutes.",
    "يقوم الحاسوب الرئيسي للعيادة بالنسخ الاحتياطي. قد يستغرق ذلك بضع دقائق.",
  ],

  // The transferable backup and its reminder
  "Transferable backup": ["Sauvegarde transférable", "نسخة احتياطية قابلة للنقل"],
  "A copy that another computer of the clinic can recover, protected by the clinic's account. Save it on another disk.": [
    "Une copie qu'un autre ordinateur de la clinique peut récupérer, protégée par le compte de la clinique. Enregistrez-la sur un autre disque.",
    "نسخة يمكن لحاسوب آخر في العيادة استرجاعها، محمية بحساب العيادة. احفظها على قرص آخر.",
  ],
  "After the clinic's API key changes, make a new transferable backup: earlier ones can no longer be recovered.": [
    "Après un changement de la clé d'API de la clinique, faites une nouvelle sauvegarde transférable : les précédentes ne peuvent plus être récupérées.",
    "بعد تغيير مفتاح API الخاص بالعيادة، أنشئ نسخة احتياطية جديدة قابلة للنقل: لا يمكن استرجاع النسخ السابقة بعد ذلك.",
  ],
  "Your password": ["Votre mot de passe", "كلمة المرور الخاصة بك"],
  "Password again": ["Mot de passe, à nouveau", "أعد إدخال كلمة المرور"],
  "Enter your password": ["Saisissez votre mot de passe", "أدخل كلمة المرور"],
  "The passwords don't match": ["Les mots de passe ne correspondent pas", "كلمتا المرور غير متطابقتين"],
  "Make a transferable backup": ["Créer une sauvegarde transférable", "إنشاء نسخة احتياطية قابلة للنقل"],
  "The save dialog opens on the clinic's main computer: someone there chooses where the file goes.": [
    "La fenêtre d'enregistrement s'ouvre sur l'ordinateur principal de la clinique : quelqu'un y choisit où mettre le fichier.",
    "تُفتح نافذة الحفظ على الحاسوب الرئيسي للعيادة: يختار شخص هناك مكان حفظ الملف.",
  ],
  "A transferable backup is already waiting to be saved on the server station": [
    "Une sauvegarde transférable attend déjà d'être enregistrée sur le poste serveur",
    "هناك نسخة قابلة للنقل تنتظر الحفظ بالفعل على محطة الخادم",
  ],
  "Nobody chose where to save the backup on the server station": [
    "Personne n'a choisi où enregistrer la sauvegarde sur le poste serveur",
    "لم يختر أحد مكان حفظ النسخة الاحتياطية على محطة الخادم",
  ],
  "Transferable backup saved": ["Sauvegarde transférable enregistrée", "تم حفظ النسخة الاحتياطية القابلة للنقل"],
  "Failed to make the transferable backup": ["Impossible de créer la sauvegarde transférable", "تعذّر إنشاء النسخة الاحتياطية القابلة للنقل"],
  "Employee authentication required": ["Authentification de l'employé requise", "يلزم التحقق من هوية الموظف"],
  "Admin role required": ["Rôle administrateur requis", "يلزم دور المسؤول"],
  "Incorrect password": ["Mot de passe incorrect", "كلمة المرور غير صحيحة"],
  "Failed to snapshot the database": ["Impossible de copier la base de données", "تعذّر أخذ نسخة من قاعدة البيانات"],
  "Failed to prepare the recovery key": ["Impossible de préparer la clé de récupération", "تعذّر تجهيز مفتاح الاسترجاع"],
  "Failed to prepare the images recovery key": [
    "Impossible de préparer la clé de récupération des images",
    "تعذّر تجهيز مفتاح استرجاع الصور",
  ],
  "Failed to write the backup file": ["Impossible d'écrire le fichier de sauvegarde", "تعذّرت كتابة ملف النسخة الاحتياطية"],
  "Remind me after (days)": ["Me le rappeler après (jours)", "ذكّرني بعد (أيام)"],
  "A reminder appears when the last transferable backup is older than this.": [
    "Un rappel apparaît quand la dernière sauvegarde transférable est plus ancienne.",
    "يظهر تذكير عندما تكون آخر نسخة قابلة للنقل أقدم من هذه المدة.",
  ],
  "Choose a period between 1 and 365 days": ["Choisissez une durée de 1 à 365 jours", "اختر مدة بين 1 و365 يومًا"],
  "Reminder period updated": ["Délai du rappel modifié", "تم تحديث مدة التذكير"],
  "Reminder period retrieved": ["Délai du rappel chargé", "تم تحميل مدة التذكير"],
  "Failed to load the reminder period": ["Impossible de charger le délai du rappel", "تعذّر تحميل مدة التذكير"],
  "Failed to load the current reminder settings": [
    "Impossible de charger les réglages actuels du rappel",
    "تعذّر تحميل إعدادات التذكير الحالية",
  ],
  "Failed to save the reminder period": ["Impossible d'enregistrer le délai du rappel", "تعذّر حفظ مدة التذكير"],

  // The secondary folder
  "Secondary backup folder": ["Dossier de sauvegarde secondaire", "مجلد النسخ الاحتياطي الثانوي"],
  "Every backup is also copied into this folder, on another disk, a USB drive or a network share.": [
    "Chaque sauvegarde est aussi copiée dans ce dossier, sur un autre disque, une clé USB ou un partage réseau.",
    "تُنسخ كل نسخة احتياطية أيضًا إلى هذا المجلد، على قرص آخر أو وحدة USB أو مجلد مشترك على الشبكة.",
  ],
  Folder: ["Dossier", "المجلد"],
  "No secondary folder is set": ["Aucun dossier secondaire n'est choisi", "لم يتم تحديد مجلد ثانوي"],
  "Choose a folder": ["Choisir un dossier", "اختيار مجلد"],
  "Folder path": ["Chemin du dossier", "مسار المجلد"],
  "Use this folder": ["Utiliser ce dossier", "استخدام هذا المجلد"],
  "Stop copying there": ["Ne plus y copier", "إيقاف النسخ إليه"],
  "Last second copy: {{time}}": ["Dernière seconde copie : {{time}}", "آخر نسخة ثانية: {{time}}"],
  "The second copy could not be written: {{error}}": [
    "La seconde copie n'a pas pu être écrite : {{error}}",
    "تعذّرت كتابة النسخة الثانية: {{error}}",
  ],
  "A USB disk formatted FAT32 or exFAT keeps no file permissions: keep it as safe as a transferable backup.": [
    "Un disque USB formaté en FAT32 ou exFAT ne conserve aucune permission de fichier : gardez-le aussi précieusement qu'une sauvegarde transférable.",
    "لا يحتفظ قرص USB المهيأ بنظام FAT32 أو exFAT بأذونات الملفات: احفظه بأمان كما تحفظ النسخة القابلة للنقل.",
  ],
  "Secondary backup folder retrieved": ["Dossier secondaire chargé", "تم تحميل المجلد الثانوي"],
  "Secondary backup folder set": ["Dossier de sauvegarde secondaire choisi", "تم تحديد مجلد النسخ الاحتياطي الثانوي"],
  "Secondary backup folder cleared": ["Dossier de sauvegarde secondaire retiré", "تمت إزالة مجلد النسخ الاحتياطي الثانوي"],
  "Failed to load the secondary backup folder": ["Impossible de charger le dossier secondaire", "تعذّر تحميل المجلد الثانوي"],
  "Failed to open the folder picker": ["Impossible d'ouvrir le choix du dossier", "تعذّر فتح نافذة اختيار المجلد"],
  "This folder isn't writable from here": ["Ce dossier n'est pas accessible en écriture d'ici", "لا يمكن الكتابة في هذا المجلد من هنا"],
  "Failed to save the folder": ["Impossible d'enregistrer le dossier", "تعذّر حفظ المجلد"],
  "Failed to clear the folder": ["Impossible de retirer le dossier", "تعذّرت إزالة المجلد"],
  "Choose a folder outside Norvessa's own data folder": [
    "Choisissez un dossier hors du dossier de données de Norvessa",
    "اختر مجلدًا خارج مجلد بيانات Norvessa",
  ],

  // Quitting
  Quit: ["Quitter", "خروج"],
  "Quit Norvessa": ["Quitter Norvessa", "الخروج من Norvessa"],
  "Quit Norvessa on this computer?": ["Quitter Norvessa sur cet ordinateur ?", "الخروج من Norvessa على هذا الحاسوب؟"],
  "This computer runs the clinic server: other stations lose their connection when it quits.": [
    "Cet ordinateur fait tourner le serveur de la clinique : les autres postes perdent leur connexion quand il s'arrête.",
    "يشغّل هذا الحاسوب خادم العيادة: تفقد المحطات الأخرى اتصالها عند إغلاقه.",
  ],
  "Back up and quit": ["Sauvegarder et quitter", "نسخ احتياطي ثم خروج"],
  "The backup failed, so Norvessa did not quit.": [
    "La sauvegarde a échoué : Norvessa ne s'est donc pas fermé.",
    "فشل النسخ الاحتياطي، لذلك لم يُغلق Norvessa.",
  ],
  "A backup is already running": ["Une sauvegarde est déjà en cours", "هناك نسخ احتياطي قيد التنفيذ بالفعل"],
  "Quitting...": ["Fermeture...", "جارٍ الخروج..."],
};

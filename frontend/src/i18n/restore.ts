// Texts of the restore places (the question, its progress, the set-up's restore and the
// notice of a restore that stopped), with the backup module's restore answers they show.
export const kRestoreTexts: Record<string, [fr: string, ar: string]> = {
  // The question
  Restore: ["Restaurer", "استعادة"],
  Recover: ["Récupérer", "استرجاع"],
  Details: ["Détails", "التفاصيل"],
  "Restore this backup?": ["Restaurer cette sauvegarde ?", "استعادة هذه النسخة الاحتياطية؟"],
  "This replaces the clinic's current data. A backup of the current data is made first, and Norvessa restarts.": [
    "Cela remplace les données actuelles de la clinique. Une sauvegarde des données actuelles est faite d'abord, puis Norvessa redémarre.",
    "يستبدل هذا بيانات العيادة الحالية. تُؤخذ أولًا نسخة احتياطية من البيانات الحالية، ثم يُعاد تشغيل Norvessa.",
  ],
  "Not named in the backup": ["Non indiqué dans la sauvegarde", "غير مذكور في النسخة الاحتياطية"],
  "This backup does not say how many records it holds.": [
    "Cette sauvegarde n'indique pas combien de dossiers elle contient.",
    "لا تذكر هذه النسخة الاحتياطية عدد السجلات التي تحتويها.",
  ],
  "Restore a backup file": ["Restaurer un fichier de sauvegarde", "استعادة ملف نسخة احتياطية"],
  "Backup file path": ["Chemin du fichier de sauvegarde", "مسار ملف النسخة الاحتياطية"],
  "Read the file": ["Lire le fichier", "قراءة الملف"],
  "Reading the backup file": ["Lecture du fichier de sauvegarde", "جارٍ قراءة ملف النسخة الاحتياطية"],
  "This backup was made on another computer.": [
    "Cette sauvegarde a été faite sur un autre ordinateur.",
    "أُنشئت هذه النسخة الاحتياطية على حاسوب آخر.",
  ],
  "It can be recovered here with this computer's clinic account: the account ID and API key must be those of the clinic that made it.": [
    "Elle peut être récupérée ici avec le compte de la clinique de cet ordinateur : l'identifiant du compte et la clé d'API doivent être ceux de la clinique qui l'a faite.",
    "يمكن استرجاعها هنا بحساب العيادة المسجَّل على هذا الحاسوب: يجب أن يكون معرّف الحساب ومفتاح API هما نفسيهما للعيادة التي أنشأتها.",
  ],
  "Only a transferable backup, or the clinic's cloud copy, can be brought onto a new computer. Make a transferable backup on the computer that made this one.": [
    "Seule une sauvegarde transférable, ou la copie de la clinique dans le cloud, peut être amenée sur un nouvel ordinateur. Faites une sauvegarde transférable sur l'ordinateur qui a fait celle-ci.",
    "لا يمكن نقل البيانات إلى حاسوب جديد إلا بنسخة احتياطية قابلة للنقل أو بنسخة العيادة السحابية. أنشئ نسخة قابلة للنقل على الحاسوب الذي أنشأ هذه النسخة.",
  ],
  "Norvessa closes now and opens again on the restored data.": [
    "Norvessa se ferme maintenant et se rouvre sur les données restaurées.",
    "يُغلق Norvessa الآن ثم يُفتح من جديد على البيانات المستعادة.",
  ],
  "Restore backups on the clinic's main computer": [
    "Restaurez les sauvegardes sur l'ordinateur principal de la clinique",
    "استعد النسخ الاحتياطية على الحاسوب الرئيسي للعيادة",
  ],
  "Put back a backup file: one of this computer's, or a transferable backup made on another computer of the clinic.": [
    "Remettre un fichier de sauvegarde : une sauvegarde de cet ordinateur, ou une sauvegarde transférable faite sur un autre ordinateur de la clinique.",
    "إعادة ملف نسخة احتياطية: نسخة من هذا الحاسوب، أو نسخة قابلة للنقل أُنشئت على حاسوب آخر في العيادة.",
  ],
  "Restore existing data first: the clinic's records come back onto this computer.": [
    "Restaurez d'abord les données existantes : les dossiers de la clinique reviennent sur cet ordinateur.",
    "استعد البيانات الموجودة أولًا: تعود سجلات العيادة إلى هذا الحاسوب.",
  ],
  "Failed to read the backup file": ["Impossible de lire le fichier de sauvegarde", "تعذّرت قراءة ملف النسخة الاحتياطية"],

  // Progress
  "Restoring a backup": ["Restauration d'une sauvegarde", "جارٍ استعادة نسخة احتياطية"],
  "Checking the backup": ["Vérification de la sauvegarde", "التحقق من النسخة الاحتياطية"],
  "Backing up the current data": ["Sauvegarde des données actuelles", "نسخ البيانات الحالية احتياطيًا"],
  "Preparing the restore": ["Préparation de la restauration", "تجهيز الاستعادة"],
  "Norvessa is restarting to finish the restore": [
    "Norvessa redémarre pour terminer la restauration",
    "يُعاد تشغيل Norvessa لإكمال الاستعادة",
  ],
  "The restore was not scheduled": ["La restauration n'a pas été programmée", "لم تُجدوَل الاستعادة"],

  // The backup module's answers
  "Failed to open the file picker": ["Impossible d'ouvrir le choix du fichier", "تعذّر فتح نافذة اختيار الملف"],
  "Failed to verify the local backup catalog": [
    "Impossible de vérifier le catalogue local des sauvegardes",
    "تعذّر التحقق من فهرس النسخ الاحتياطية المحلي",
  ],
  "This isn't a backup this device recognizes": [
    "Cet appareil ne reconnaît pas cette sauvegarde",
    "لا يتعرّف هذا الجهاز على هذه النسخة الاحتياطية",
  ],
  "Failed to resolve the live database path": [
    "Impossible de trouver le chemin de la base de données",
    "تعذّر تحديد مسار قاعدة البيانات",
  ],
  "Failed to resolve the database path": ["Impossible de trouver le chemin de la base de données", "تعذّر تحديد مسار قاعدة البيانات"],
  "This doesn't look like a Norvessa backup file": [
    "Ce fichier ne ressemble pas à une sauvegarde Norvessa",
    "لا يبدو هذا الملف نسخة احتياطية من Norvessa",
  ],
  "This backup file is not a valid, healthy database": [
    "Ce fichier de sauvegarde n'est pas une base de données valide et saine",
    "ملف النسخة الاحتياطية هذا ليس قاعدة بيانات صالحة وسليمة",
  ],
  'This backup was made on another computer. Use "Recover" to bring it onto this one.': [
    "Cette sauvegarde a été faite sur un autre ordinateur. Utilisez « Récupérer » pour l'amener sur celui-ci.",
    "أُنشئت هذه النسخة الاحتياطية على حاسوب آخر. استخدم «استرجاع» لنقلها إلى هذا الحاسوب.",
  ],
  "This backup was made on another computer and can't be used here. Only a transferable backup, or the clinic's cloud copy, can be brought onto a new computer.": [
    "Cette sauvegarde a été faite sur un autre ordinateur et ne peut pas être utilisée ici. Seule une sauvegarde transférable, ou la copie de la clinique dans le cloud, peut être amenée sur un nouvel ordinateur.",
    "أُنشئت هذه النسخة الاحتياطية على حاسوب آخر ولا يمكن استخدامها هنا. لا يمكن نقل البيانات إلى حاسوب جديد إلا بنسخة قابلة للنقل أو بنسخة العيادة السحابية.",
  ],
  "This backup can't be recovered on a different device -- it was taken before recovery was supported": [
    "Cette sauvegarde ne peut pas être récupérée sur un autre appareil : elle a été faite avant que la récupération existe",
    "لا يمكن استرجاع هذه النسخة على جهاز آخر: أُنشئت قبل أن يصبح الاسترجاع ممكنًا",
  ],
  "This computer has no clinic account yet. Enter the clinic's account ID and API key, then recover this backup again": [
    "Cet ordinateur n'a pas encore de compte de clinique. Saisissez l'identifiant du compte et la clé d'API de la clinique, puis récupérez à nouveau cette sauvegarde",
    "لا يملك هذا الحاسوب حساب عيادة بعد. أدخل معرّف حساب العيادة ومفتاح API، ثم استرجع هذه النسخة مرة أخرى",
  ],
  "Failed to read the recovery key from the backup": [
    "Impossible de lire la clé de récupération de la sauvegarde",
    "تعذّرت قراءة مفتاح الاسترجاع من النسخة الاحتياطية",
  ],
  "This backup couldn't be used here: this computer must work under the same clinic account as the backup": [
    "Cette sauvegarde n'a pas pu être utilisée ici : cet ordinateur doit travailler sous le même compte de clinique que la sauvegarde",
    "تعذّر استخدام هذه النسخة هنا: يجب أن يعمل هذا الحاسوب بحساب العيادة نفسه الذي أُنشئت به النسخة",
  ],
  "Failed to create a rollback backup; restore was not scheduled": [
    "Impossible de faire la sauvegarde de retour ; la restauration n'a pas été programmée",
    "تعذّر إنشاء نسخة احتياطية للرجوع؛ لم تُجدوَل الاستعادة",
  ],
  "Failed to create a rollback backup; recovery was not scheduled": [
    "Impossible de faire la sauvegarde de retour ; la récupération n'a pas été programmée",
    "تعذّر إنشاء نسخة احتياطية للرجوع؛ لم يُجدوَل الاسترجاع",
  ],
  "Failed to schedule the restore": ["Impossible de programmer la restauration", "تعذّرت جدولة الاستعادة"],
  "Restore was scheduled, but Norvessa couldn't restart automatically. Start it again manually to finish restoring": [
    "La restauration est programmée, mais Norvessa n'a pas pu redémarrer tout seul. Relancez-le pour terminer la restauration",
    "جُدولت الاستعادة، لكن تعذّر إعادة تشغيل Norvessa تلقائيًا. شغّله يدويًا لإكمال الاستعادة",
  ],
  "Recovery was scheduled, but Norvessa couldn't restart automatically. Start it again manually to finish restoring": [
    "La récupération est programmée, mais Norvessa n'a pas pu redémarrer tout seul. Relancez-le pour terminer la restauration",
    "جُدول الاسترجاع، لكن تعذّر إعادة تشغيل Norvessa تلقائيًا. شغّله يدويًا لإكمال الاستعادة",
  ],
  "Restore scheduled -- the app will restart": [
    "Restauration programmée : l'application va redémarrer",
    "جُدولت الاستعادة: سيُعاد تشغيل التطبيق",
  ],
  "Restore scheduled -- restart the development app to finish restoring": [
    "Restauration programmée : relancez l'application de développement pour terminer la restauration",
    "جُدولت الاستعادة: أعد تشغيل تطبيق التطوير لإكمال الاستعادة",
  ],
  "Recovered -- the app will restart to finish restoring": [
    "Récupérée : l'application va redémarrer pour terminer la restauration",
    "تم الاسترجاع: سيُعاد تشغيل التطبيق لإكمال الاستعادة",
  ],
  "Recovery scheduled -- restart the development app to finish restoring": [
    "Récupération programmée : relancez l'application de développement pour terminer la restauration",
    "جُدول الاسترجاع: أعد تشغيل تطبيق التطوير لإكمال الاستعادة",
  ],
  "A restore is already being prepared": ["Une restauration est déjà en préparation", "هناك استعادة قيد التجهيز بالفعل"],

  // A restore that stopped
  "The last restore didn't fully complete": [
    "La dernière restauration ne s'est pas terminée entièrement",
    "لم تكتمل آخر عملية استعادة بالكامل",
  ],
  "The clinic's data was restored, but its images could not be put back. Retry once the problem below is solved, or dismiss this notice to keep the images as they are.": [
    "Les données de la clinique ont été restaurées, mais pas ses images. Réessayez une fois le problème ci-dessous résolu, ou fermez cet avis pour garder les images telles qu'elles sont.",
    "استُعيدت بيانات العيادة، لكن تعذّرت إعادة صورها. أعد المحاولة بعد حل المشكلة الموضحة أدناه، أو تجاهل هذا التنبيه للإبقاء على الصور كما هي.",
  ],
  "The restore was not applied: the clinic's data is as it was before. Dismissing this notice withdraws the restore.": [
    "La restauration n'a pas été appliquée : les données de la clinique sont telles qu'avant. Fermer cet avis annule la restauration.",
    "لم تُطبَّق الاستعادة: بيانات العيادة كما كانت من قبل. تجاهل هذا التنبيه يلغي الاستعادة.",
  ],
  Dismiss: ["Ignorer", "تجاهل"],
  Retry: ["Réessayer la restauration", "إعادة محاولة الاستعادة"],
  Dismissed: ["Avis fermé", "تم تجاهل التنبيه"],
  "Uploads restored": ["Images restaurées", "تمت استعادة الصور"],
  "Nothing to retry": ["Rien à réessayer", "لا شيء لإعادة المحاولة"],
  "Still couldn't restore the uploads": ["Les images n'ont toujours pas pu être restaurées", "ما زال تعذّر استعادة الصور"],
  "Uploads restored, but failed to clear the notice": [
    "Images restaurées, mais l'avis n'a pas pu être effacé",
    "تمت استعادة الصور، لكن تعذّر مسح التنبيه",
  ],
  "Failed to dismiss the notice": ["Impossible de fermer l'avis", "تعذّر تجاهل التنبيه"],
  "Failed to check for a pending restore issue": [
    "Impossible de vérifier s'il reste un problème de restauration",
    "تعذّر التحقق من وجود مشكلة استعادة معلّقة",
  ],
};

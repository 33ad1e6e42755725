// The interface's texts: the English text is the key, with its French and Arabic.
// Server messages shown to users are keys here too, so they are translated as they come.
// Each page group keeps its texts in a file of its own, joined below.
import { kAppointmentTexts } from "./appointments";
import { kConsultationTexts } from "./consultations";
import { kDashboardTexts } from "./dashboard";
import { kDeviceTexts } from "./device";
import { kPatientTexts } from "./patients";
import { kPaymentTexts } from "./payments";
import { kReportTexts } from "./reports";
import { kPrescriptionTexts } from "./prescriptions";
import { kSettingsAccountTexts } from "./settingsAccount";
import { kStaffTexts } from "./staff";
import { kServiceTexts } from "./services";
import { kSharedTexts } from "./shared";
import { kSettingsTexts } from "./settings";
import { kClinicalDocumentTexts } from "./clinicalDocuments";
import { kTemplateTexts } from "./templates";
import { kLocaleTexts } from "./locale";
import { kBackupTexts } from "./backup";
import { kRestoreTexts } from "./restore";
import { kCloudRestoreTexts } from "./cloudRestore";
import { kUpdateSupportTexts } from "./updateSupport";
import { kConflictTexts } from "./conflicts";

type Texts = Record<string, [fr: string, ar: string]>;

const kFrameTexts: Texts = {
  // Start page and connection
  "Try Again": ["Réessayer", "إعادة المحاولة"],
  "Starting the local server": ["Démarrage du serveur local", "جارٍ تشغيل الخادم المحلي"],
  "Looking for the clinic server": ["Recherche du serveur de la clinique", "جارٍ البحث عن خادم العيادة"],
  "No clinic server found": ["Aucun serveur de clinique trouvé", "لم يتم العثور على خادم العيادة"],
  "App versions don't match": ["Les versions de l'application ne correspondent pas", "إصدارات التطبيق غير متطابقة"],
  "This station runs version {{local}}; the clinic server runs version {{server}}.": [
    "Ce poste utilise la version {{local}} ; le serveur de la clinique utilise la version {{server}}.",
    "يعمل هذا الجهاز بالإصدار {{local}}، ويعمل خادم العيادة بالإصدار {{server}}.",
  ],
  "Couldn't verify this device": ["Impossible de vérifier cet appareil", "تعذّر التحقق من هذا الجهاز"],
  "Technical details": ["Détails techniques", "تفاصيل تقنية"],
  "Couldn't start as the clinic server": ["Impossible de démarrer comme serveur de la clinique", "تعذّر التشغيل كخادم للعيادة"],
  "Connection Error": ["Erreur de connexion", "خطأ في الاتصال"],
  "Change Setup Mode": ["Changer le mode d'installation", "تغيير وضع الإعداد"],
  "Make sure the main clinic computer is on and connected to the same network.": [
    "Vérifiez que l'ordinateur principal de la clinique est allumé et connecté au même réseau.",
    "تأكد من أن الحاسوب الرئيسي للعيادة قيد التشغيل ومتصل بنفس الشبكة.",
  ],
  "No server address found": ["Aucune adresse de serveur trouvée", "لم يتم العثور على عنوان الخادم"],
  "Network request failed": ["La requête réseau a échoué", "فشل طلب الشبكة"],
  Loading: ["Chargement", "جارٍ التحميل"],

  // Set-up
  Device: ["Appareil", "الجهاز"],
  Administrator: ["Administrateur", "المسؤول"],
  Clinic: ["Clinique", "العيادة"],
  Workstation: ["Poste de travail", "محطة العمل"],
  Complete: ["Terminé", "اكتمل"],
  "Main clinic computer": ["Ordinateur principal de la clinique", "الحاسوب الرئيسي للعيادة"],
  "Additional workstation": ["Poste de travail supplémentaire", "محطة عمل إضافية"],
  "This computer runs the clinic server and keeps the clinic's records.": [
    "Cet ordinateur fait tourner le serveur de la clinique et conserve ses dossiers.",
    "يشغّل هذا الحاسوب خادم العيادة ويحفظ سجلاتها.",
  ],
  "This computer connects to the main clinic computer on the network.": [
    "Cet ordinateur se connecte à l'ordinateur principal de la clinique sur le réseau.",
    "يتصل هذا الحاسوب بالحاسوب الرئيسي للعيادة عبر الشبكة.",
  ],
  "Clinic account": ["Compte de la clinique", "حساب العيادة"],
  "Account ID": ["Identifiant du compte", "معرّف الحساب"],
  "API key": ["Clé d'API", "مفتاح API"],
  "Enter the account ID and API key of the clinic's account.": [
    "Saisissez l'identifiant et la clé d'API du compte de la clinique.",
    "أدخل معرّف الحساب ومفتاح API الخاصين بحساب العيادة.",
  ],
  "Please enter the account ID and API key.": [
    "Veuillez saisir l'identifiant du compte et la clé d'API.",
    "يرجى إدخال معرّف الحساب ومفتاح API.",
  ],
  Continue: ["Continuer", "متابعة"],
  Back: ["Retour", "رجوع"],
  "Could not start the local server": ["Impossible de démarrer le serveur local", "تعذّر تشغيل الخادم المحلي"],
  "Could not find a clinic server on the network": [
    "Impossible de trouver un serveur de clinique sur le réseau",
    "تعذّر العثور على خادم العيادة في الشبكة",
  ],
  "Full name": ["Nom complet", "الاسم الكامل"],
  Username: ["Nom d'utilisateur", "اسم المستخدم"],
  Password: ["Mot de passe", "كلمة المرور"],
  "Phone number": ["Numéro de téléphone", "رقم الهاتف"],
  Email: ["E-mail", "البريد الإلكتروني"],
  "Practitioner profile": ["Profil de praticien", "ملف الممارس"],
  "Practitioner name": ["Nom du praticien", "اسم الممارس"],
  Specialty: ["Spécialité", "التخصص"],
  Title: ["Titre", "اللقب"],
  "Order number": ["Numéro d'ordre", "رقم التسجيل في الهيئة"],
  "Please complete the required administrator fields.": [
    "Veuillez remplir les champs obligatoires de l'administrateur.",
    "يرجى إكمال الحقول المطلوبة للمسؤول.",
  ],
  "Password must be at least 8 characters": [
    "Le mot de passe doit contenir au moins 8 caractères",
    "يجب أن تتكون كلمة المرور من 8 أحرف على الأقل",
  ],
  "Clinic name": ["Nom de la clinique", "اسم العيادة"],
  "Clinic name in Arabic": ["Nom de la clinique en arabe", "اسم العيادة بالعربية"],
  Wilaya: ["Wilaya", "الولاية"],
  Address: ["Adresse", "العنوان"],
  "Please check the required clinic details.": [
    "Veuillez vérifier les informations obligatoires de la clinique.",
    "يرجى التحقق من بيانات العيادة المطلوبة.",
  ],
  "Workstation name": ["Nom du poste", "اسم محطة العمل"],
  "Primary workstation": ["Poste principal", "محطة العمل الرئيسية"],
  Printer: ["Imprimante", "الطابعة"],
  "No printer": ["Aucune imprimante", "بدون طابعة"],
  "Paper size": ["Format du papier", "مقاس الورق"],
  Copies: ["Copies", "النسخ"],
  "Print prescriptions automatically": ["Imprimer les ordonnances automatiquement", "طباعة الوصفات تلقائيًا"],
  "Include the clinic header": ["Inclure l'en-tête de la clinique", "تضمين ترويسة العيادة"],
  "Include a signature area": ["Inclure une zone de signature", "تضمين مساحة للتوقيع"],
  "Test printer": ["Tester l'imprimante", "اختبار الطابعة"],
  "Test page sent to printer": ["Page de test envoyée à l'imprimante", "تم إرسال صفحة اختبار إلى الطابعة"],
  "Failed to test printer": ["Échec du test de l'imprimante", "فشل اختبار الطابعة"],
  "Start with the computer": ["Démarrer avec l'ordinateur", "التشغيل مع بدء الحاسوب"],
  "Please check the workstation details.": [
    "Veuillez vérifier les informations du poste.",
    "يرجى التحقق من بيانات محطة العمل.",
  ],
  "The station is set up.": ["Le poste est configuré.", "تم إعداد المحطة."],
  "Go to login": ["Aller à la connexion", "الانتقال إلى تسجيل الدخول"],
  Language: ["Langue", "اللغة"],

  // Login and sessions
  "Sign in to continue": ["Connectez-vous pour continuer", "سجّل الدخول للمتابعة"],
  "Remember me": ["Se souvenir de moi", "تذكرني"],
  "Use another account": ["Utiliser un autre compte", "استخدام حساب آخر"],
  "Remove this user": ["Retirer cet utilisateur", "إزالة هذا المستخدم"],
  "Sign in": ["Se connecter", "تسجيل الدخول"],
  "Employee ID must be at least 3 characters long": [
    "L'identifiant doit contenir au moins 3 caractères",
    "يجب أن يتكون معرّف الموظف من 3 أحرف على الأقل",
  ],
  "Password must be at least 4 characters long": [
    "Le mot de passe doit contenir au moins 4 caractères",
    "يجب أن تتكون كلمة المرور من 4 أحرف على الأقل",
  ],
  "Failed to login": ["Échec de la connexion", "فشل تسجيل الدخول"],
  "no data returned": ["aucune donnée reçue", "لم تُرجع أي بيانات"],
  "Your session has ended": ["Votre session est terminée", "انتهت جلستك"],
  "Enter the password of {{username}} to continue.": [
    "Saisissez le mot de passe de {{username}} pour continuer.",
    "أدخل كلمة مرور {{username}} للمتابعة.",
  ],
  "Signed back in": ["Reconnecté", "تم تسجيل الدخول مجددًا"],
  "Go to login page instead": ["Aller plutôt à la page de connexion", "الانتقال إلى صفحة تسجيل الدخول بدلًا من ذلك"],
  Logout: ["Déconnexion", "تسجيل الخروج"],
  "Are you sure you want to logout": ["Voulez-vous vraiment vous déconnecter ?", "هل أنت متأكد أنك تريد تسجيل الخروج؟"],
  Cancel: ["Annuler", "إلغاء"],

  // Role-area frame and live channel
  "Connection to the clinic server was lost. Trying to reconnect...": [
    "La connexion au serveur de la clinique a été perdue. Reconnexion en cours...",
    "انقطع الاتصال بخادم العيادة. جارٍ محاولة إعادة الاتصال...",
  ],
  "Reconnected to the clinic server": ["Reconnecté au serveur de la clinique", "تمت إعادة الاتصال بخادم العيادة"],
  "The clinic's database is damaged. Stop entering data and restore the last good backup.": [
    "La base de données de la clinique est endommagée. Arrêtez la saisie et restaurez la dernière bonne sauvegarde.",
    "قاعدة بيانات العيادة تالفة. توقفوا عن إدخال البيانات واستعيدوا آخر نسخة احتياطية سليمة.",
  ],
  "No server found. Make sure it's up and running.": [
    "Aucun serveur trouvé. Vérifiez qu'il est démarré.",
    "لم يتم العثور على الخادم. تأكد من أنه قيد التشغيل.",
  ],
  "Bring the next patient in": ["Faites entrer le patient suivant", "أدخل المريض التالي"],
  "{{patient}} to {{practitioner}}": ["{{patient}} chez {{practitioner}}", "{{patient}} إلى {{practitioner}}"],
  "Got it": ["Compris", "حسنًا"],
  Synced: ["Synchronisé", "متزامن"],
  Syncing: ["Synchronisation", "جارٍ المزامنة"],
  "Sync error": ["Erreur de synchronisation", "خطأ في المزامنة"],
  "{{count}} online": ["{{count}} en ligne", "{{count}} متصل"],
  "Search pages": ["Rechercher des pages", "البحث في الصفحات"],
  "Nothing found": ["Aucun résultat", "لا توجد نتائج"],
  Minimise: ["Réduire", "تصغير"],
  Maximise: ["Agrandir", "تكبير"],
  Close: ["Fermer", "إغلاق"],
  "Page not found": ["Page introuvable", "الصفحة غير موجودة"],
  "Go to the start page": ["Aller à la page d'accueil", "الانتقال إلى صفحة البداية"],

  // Menus
  Clinical: ["Clinique", "سريري"],
  Operations: ["Opérations", "العمليات"],
  Financial: ["Finances", "المالية"],
  Reports: ["Rapports", "التقارير"],
  Team: ["Équipe", "الفريق"],
  Practice: ["Cabinet", "الممارسة"],
  Data: ["Données", "البيانات"],

  // Server messages the pages of this area show
  "Invalid username or password": ["Nom d'utilisateur ou mot de passe incorrect", "اسم المستخدم أو كلمة المرور غير صحيحة"],
  "Login successful": ["Connexion réussie", "تم تسجيل الدخول بنجاح"],
  "Username is required": ["Le nom d'utilisateur est obligatoire", "اسم المستخدم مطلوب"],
  "Username must be at least 3 characters": [
    "Le nom d'utilisateur doit contenir au moins 3 caractères",
    "يجب أن يتكون اسم المستخدم من 3 أحرف على الأقل",
  ],
  "Username must be at most 50 characters": [
    "Le nom d'utilisateur doit contenir au plus 50 caractères",
    "يجب ألا يتجاوز اسم المستخدم 50 حرفًا",
  ],
  "Password is required": ["Le mot de passe est obligatoire", "كلمة المرور مطلوبة"],
  "Password must be at least 4 characters": [
    "Le mot de passe doit contenir au moins 4 caractères",
    "يجب أن تتكون كلمة المرور من 4 أحرف على الأقل",
  ],
  "Password must be at most 100 characters": [
    "Le mot de passe doit contenir au plus 100 caractères",
    "يجب ألا تتجاوز كلمة المرور 100 حرف",
  ],
  "Too many attempts. Please wait a moment and try again.": [
    "Trop de tentatives. Veuillez patienter un instant puis réessayer.",
    "محاولات كثيرة جدًا. يرجى الانتظار قليلًا ثم المحاولة مجددًا.",
  ],
  "You don't have access to this": ["Vous n'avez pas accès à cette fonction", "ليس لديك صلاحية الوصول إلى هذا"],
  "Full name is required": ["Le nom complet est obligatoire", "الاسم الكامل مطلوب"],
  "Full name must be at least 2 characters": [
    "Le nom complet doit contenir au moins 2 caractères",
    "يجب أن يتكون الاسم الكامل من حرفين على الأقل",
  ],
  "Invalid email format": ["Format d'e-mail invalide", "صيغة البريد الإلكتروني غير صالحة"],
  "Phone number must be at least 10 characters": [
    "Le numéro de téléphone doit contenir au moins 10 caractères",
    "يجب أن يتكون رقم الهاتف من 10 أحرف على الأقل",
  ],
  "Phone number must be at least 9 characters": [
    "Le numéro de téléphone doit contenir au moins 9 caractères",
    "يجب أن يتكون رقم الهاتف من 9 أحرف على الأقل",
  ],
  "Fax number must be at least 9 characters": [
    "Le numéro de fax doit contenir au moins 9 caractères",
    "يجب أن يتكون رقم الفاكس من 9 أحرف على الأقل",
  ],
  "Please enter the account ID.": ["Veuillez saisir l'identifiant du compte.", "يرجى إدخال معرّف الحساب."],
  "Please enter the API key.": ["Veuillez saisir la clé d'API.", "يرجى إدخال مفتاح API."],
  "Both come with the clinic's subscription: they are in the subscription's welcome message, and whoever manages the subscription can give them again.": [
    "Tous deux sont fournis avec l'abonnement de la clinique : ils figurent dans le message de bienvenue de l'abonnement, et la personne qui gère l'abonnement peut les redonner.",
    "يُمنح كلاهما مع اشتراك العيادة: تجدهما في رسالة الترحيب الخاصة بالاشتراك، ويمكن لمن يدير الاشتراك أن يزوّدك بهما مجددًا.",
  ],
  "This step cannot be skipped, even without cloud sync: the clinic's computers prove to each other with this account that they belong to the same clinic. A clinic without an account gets one with its subscription.": [
    "Cette étape ne peut pas être passée, même sans synchronisation avec le cloud : les ordinateurs de la clinique se prouvent entre eux avec ce compte qu'ils appartiennent à la même clinique. Une clinique sans compte en obtient un avec son abonnement.",
    "لا يمكن تخطي هذه الخطوة حتى دون المزامنة مع السحابة: تُثبت حواسيب العيادة بعضها لبعض بهذا الحساب أنها تنتمي إلى العيادة نفسها. تحصل العيادة التي لا تملك حسابًا على حساب مع اشتراكها.",
  ],
  "The cloud service accepted this account.": ["Le service cloud a accepté ce compte.", "قبلت الخدمة السحابية هذا الحساب."],
  "The cloud service refused this account: {{reason}}": [
    "Le service cloud a refusé ce compte : {{reason}}",
    "رفضت الخدمة السحابية هذا الحساب: {{reason}}",
  ],
  "The account could not be checked now: {{reason}}. It is kept, and used once the cloud service can be reached.": [
    "Le compte n'a pas pu être vérifié maintenant : {{reason}}. Il est conservé, et utilisé dès que le service cloud sera joignable.",
    "تعذّر التحقق من الحساب الآن: {{reason}}. سيُحفظ ويُستخدم حين يصبح الوصول إلى الخدمة السحابية ممكنًا.",
  ],
  // The cloud service's refusals and the reasons a check gives no verdict.
  "invalid API key": ["clé d'API non valide", "مفتاح API غير صالح"],
  "unknown account": ["compte inconnu", "حساب غير معروف"],
  "account is disabled": ["le compte est désactivé", "الحساب معطّل"],
  "device key does not match this installation": [
    "la clé de l'appareil ne correspond pas à cette installation",
    "مفتاح الجهاز لا يطابق هذا التثبيت",
  ],
  "installation has been revoked": ["cette installation a été révoquée", "أُلغي هذا التثبيت"],
  "no cloud service is set up for this program": [
    "aucun service cloud n'est configuré pour ce programme",
    "لم تُضبط أي خدمة سحابية لهذا البرنامج",
  ],
  "app update required before sync can continue": [
    "une mise à jour du programme est nécessaire avant de poursuivre la synchronisation",
    "يلزم تحديث البرنامج قبل مواصلة المزامنة",
  ],
  "At least 8 characters": ["Au moins 8 caractères", "8 أحرف على الأقل"],
  "Please choose the wilaya.": ["Veuillez choisir la wilaya.", "يرجى اختيار الولاية."],
  "No wilaya matches": ["Aucune wilaya ne correspond", "لا توجد ولاية مطابقة"],
  "Station name must be at least 2 characters": [
    "Le nom du poste doit contenir au moins 2 caractères",
    "يجب أن يتكون اسم محطة العمل من حرفين على الأقل",
  ],
  "Copies must be a whole number from 1 to 5": [
    "Le nombre de copies doit être un entier de 1 à 5",
    "يجب أن يكون عدد النسخ عددًا صحيحًا من 1 إلى 5",
  ],
  "This username is already taken": ["Ce nom d'utilisateur est déjà pris", "اسم المستخدم هذا مستخدم بالفعل"],
  "Phone number must be at most 15 characters": [
    "Le numéro de téléphone doit contenir au plus 15 caractères",
    "يجب ألا يتجاوز رقم الهاتف 15 حرفًا",
  ],
  "Invalid phone number format": ["Format de numéro de téléphone invalide", "صيغة رقم الهاتف غير صالحة"],
  "Admin already exists. Only one admin is allowed.": [
    "Un administrateur existe déjà. Un seul administrateur est permis.",
    "يوجد مسؤول بالفعل. يُسمح بمسؤول واحد فقط.",
  ],
  "Business name is required": ["Le nom de la clinique est obligatoire", "اسم العيادة مطلوب"],
  "Business name must be at least 2 characters": [
    "Le nom de la clinique doit contenir au moins 2 caractères",
    "يجب أن يتكون اسم العيادة من حرفين على الأقل",
  ],
  "Wilaya must be a valid ID": ["La wilaya doit être valide", "يجب أن تكون الولاية صالحة"],
  "Address must be at least 5 characters": [
    "L'adresse doit contenir au moins 5 caractères",
    "يجب أن يتكون العنوان من 5 أحرف على الأقل",
  ],
  "account credentials are missing": ["les identifiants du compte sont manquants", "بيانات اعتماد الحساب مفقودة"],

  // Printed records: the answers to a saved or printed PDF, and the print module's own
  "Document saved": ["Document enregistré", "تم حفظ المستند"],
  "Download cancelled": ["Téléchargement annulé", "تم إلغاء التنزيل"],
  "Opened for printing": ["Ouvert pour l'impression", "تم الفتح للطباعة"],
  "Invalid PDF data": ["Données PDF invalides", "بيانات PDF غير صالحة"],
  "Failed to open the save dialog": ["Impossible d'ouvrir la fenêtre d'enregistrement", "تعذّر فتح نافذة الحفظ"],
  "Failed to write the PDF file": ["Impossible d'écrire le fichier PDF", "تعذّرت كتابة ملف PDF"],
  "Failed to open the PDF for printing": ["Impossible d'ouvrir le PDF pour l'impression", "تعذّر فتح ملف PDF للطباعة"],
  "The record could not be read": ["Impossible de lire l'enregistrement", "تعذّرت قراءة السجل"],
  "The PDF could not be handed over": ["Impossible de transmettre le PDF", "تعذّر تسليم ملف PDF"],
};

// A key two groups both define: the catalogue test requires there be none.
export const kRepeatedTexts: string[] = [];

function joinTexts(...groups: Texts[]): Texts {
  const out: Texts = {};
  for (const group of groups) {
    for (const [key, value] of Object.entries(group)) {
      if (key in out) kRepeatedTexts.push(key);
      out[key] = value;
    }
  }
  return out;
}

export const kTexts: Texts = joinTexts(
  kFrameTexts,
  kSharedTexts,
  kPatientTexts,
  kAppointmentTexts,
  kStaffTexts,
  kSettingsAccountTexts,
  kServiceTexts,
  kSettingsTexts,
  kConsultationTexts,
  kPaymentTexts,
  kDashboardTexts,
  kReportTexts,
  kClinicalDocumentTexts,
  kDeviceTexts,
  kPrescriptionTexts,
  kTemplateTexts,
  kLocaleTexts,
  kBackupTexts,
  kRestoreTexts,
  kCloudRestoreTexts,
  kUpdateSupportTexts,
  kConflictTexts,
);

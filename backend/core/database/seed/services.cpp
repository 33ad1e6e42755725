/*
 * Supplies a built-in list of medical services and links each one to specialty ids. The rows are
 * compile-time constants, and DefaultServices hands them out as a read-only view. A row carries
 * its specialty as a French display name, and SpecialtyIds turns that name into ids through the
 * table in SpecialtyMap. The name is therefore the join key between the two tables, so renaming a
 * specialty means changing both in the same edit. Nothing here writes to a database or keeps
 * mutable state.
 */
#include <array>

#include "core/database/seed/seed.h"

namespace norvessa::seed {
namespace {

// The size is spelled out, so a 61st row without raising 60 fails to compile. Removing a row
// without lowering it still compiles and leaves a blank entry at the end, which DefaultServices
// would hand out with the rest. The first string is unique across the rows and sticks to lowercase
// ASCII and hyphens, dropping accents and apostrophes: "Fond d'œil" becomes "fond-doeil". The
// third takes one of four values, "visite", "acte", "autre" or "analyse", the last used by a
// single row. The fourth must be spelled exactly like a key of SpecialtyMap.
constexpr std::array<ServiceSeed, 60> kDefaultServices = {{
    {"consultation-generale", "Consultation générale", "visite", "Médecine générale", 1500},
    {"consultation-de-suivi", "Consultation de suivi", "visite", "Médecine générale", 1000},
    {"consultation-durgence", "Consultation d'urgence", "visite", "Médecine générale", 2500},
    {"visite-a-domicile", "Visite à domicile", "visite", "Médecine générale", 3000},
    {"teleconsultation", "Téléconsultation", "visite", "Médecine générale", 1000},
    {"consultation-de-controle", "Consultation de contrôle", "visite", "Médecine générale", 1000},
    {"renouvellement-dordonnance", "Renouvellement d'ordonnance", "visite", "Médecine générale", 800},
    {"deuxieme-avis-medical", "Deuxième avis médical", "visite", "Médecine générale", 2000},
    {"pansement-simple", "Pansement simple", "acte", "Médecine générale", 300},
    {"pansement-complexe", "Pansement complexe", "acte", "Médecine générale", 600},
    {"injection-im", "Injection intramusculaire", "acte", "Médecine générale", 200},
    {"injection-iv", "Injection intraveineuse", "acte", "Médecine générale", 300},
    {"vaccination", "Vaccination", "acte", "Médecine générale", 500},
    {"suture-plaie-simple", "Suture de plaie simple", "acte", "Médecine générale", 1500},
    {"ablation-points-suture", "Ablation de points de suture", "acte", "Médecine générale", 300},
    {"ecg", "Électrocardiogramme (ECG)", "acte", "Médecine générale", 800},
    {"nebulisation", "Nébulisation / aérosolthérapie", "acte", "Médecine générale", 400},
    {"ablation-corps-etranger", "Ablation de corps étranger superficiel", "acte", "Médecine générale", 1000},
    {"incision-drainage-abces", "Incision et drainage d'abcès", "acte", "Médecine générale", 1500},
    {"pose-sonde-urinaire", "Pose de sonde urinaire", "acte", "Médecine générale", 1000},
    {"excision-kyste-lipome", "Excision de kyste ou lipome", "acte", "Médecine générale", 3000},
    {"dextro", "Glycémie capillaire (dextro)", "acte", "Médecine générale", 100},
    {"prise-tension", "Prise de tension artérielle", "acte", "Médecine générale", 200},
    {"infiltration-articulaire", "Infiltration articulaire", "acte", "Médecine générale", 2500},
    {"test-rapide", "Test rapide (angine, COVID...)", "acte", "Médecine générale", 1500},
    {"certificat-sport", "Certificat de non contre-indication au sport", "autre", "Médecine générale", 500},
    {"certificat-bonne-sante", "Certificat médical de bonne santé", "autre", "Médecine générale", 500},
    {"certificat-arret-travail", "Certificat d'arrêt de travail", "autre", "Médecine générale", 500},
    {"certificat-deces", "Certificat de décès", "autre", "Médecine générale", 1000},
    {"rapport-medical", "Rédaction d'un rapport médical", "autre", "Médecine générale", 1000},
    {"duplicata-ordonnance", "Duplicata d'ordonnance", "autre", "Médecine générale", 200},
    {"visite-medecine-travail", "Visite médicale du travail", "autre", "Médecine générale", 1500},
    {"visa-medical-voyage", "Visa médical pour voyage", "autre", "Médecine générale", 1000},
    {"frais-de-dossier", "Frais de dossier", "autre", "Médecine générale", 200},
    {"autre-acte", "Autre acte non répertorié", "autre", "Médecine générale", 500},
    {"consultation-cardiologie", "Consultation de cardiologie", "visite", "Cardiologie", 3000},
    {"echocardiographie", "Échocardiographie", "acte", "Cardiologie", 4000},
    {"epreuve-deffort", "Épreuve d'effort", "acte", "Cardiologie", 4000},
    {"holter-ecg", "Holter ECG 24h", "acte", "Cardiologie", 3500},
    {"consultation-pediatrique", "Consultation pédiatrique", "visite", "Pédiatrie", 1500},
    {"vaccination-nourrisson", "Vaccination du nourrisson", "acte", "Pédiatrie", 500},
    {"suivi-staturo-ponderal", "Suivi staturo-pondéral (courbe de croissance)", "acte", "Pédiatrie", 500},
    {"depistage-neonatal", "Test de dépistage néonatal", "analyse", "Pédiatrie", 2000},
    {"consultation-gynecologie", "Consultation de gynécologie", "visite", "Gynécologie-Obstétrique", 2500},
    {"consultation-prenatale", "Consultation prénatale", "visite", "Gynécologie-Obstétrique", 2000},
    {"frottis-cervico-vaginal", "Frottis cervico-vaginal", "acte", "Gynécologie-Obstétrique", 1500},
    {"echographie-obstetricale", "Échographie obstétricale", "acte", "Gynécologie-Obstétrique", 3000},
    {"pose-diu", "Pose de dispositif intra-utérin (DIU)", "acte", "Gynécologie-Obstétrique", 3000},
    {"consultation-dermatologie", "Consultation de dermatologie", "visite", "Dermatologie", 2500},
    {"cryotherapie", "Cryothérapie (verrues)", "acte", "Dermatologie", 1500},
    {"biopsie-cutanee", "Biopsie cutanée", "acte", "Dermatologie", 2500},
    {"exerese-grain-de-beaute", "Exérèse de grain de beauté", "acte", "Dermatologie", 3500},
    {"consultation-orl", "Consultation ORL", "visite", "ORL", 2500},
    {"lavage-oreille", "Lavage d'oreille (cérumen)", "acte", "ORL", 500},
    {"audiometrie", "Audiométrie", "acte", "ORL", 2000},
    {"fibroscopie-nasale", "Fibroscopie nasale", "acte", "ORL", 3000},
    {"consultation-ophtalmologie", "Consultation d'ophtalmologie", "visite", "Ophtalmologie", 2500},
    {"acuite-visuelle", "Mesure de l'acuité visuelle", "acte", "Ophtalmologie", 500},
    {"fond-doeil", "Fond d'œil", "acte", "Ophtalmologie", 1500},
    {"tension-oculaire", "Mesure de la tension oculaire", "acte", "Ophtalmologie", 500},
}};

}  // namespace

// Maps a specialty's display name to the list of its ids. Each name has exactly one id at present,
// but the value is a vector, so a name can gain more without changing the callers. All seven
// specialties used in the service rows have an entry.
const std::map<std::string, std::vector<std::string>, std::less<>>& SpecialtyMap() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and concurrent first calls are synchronised by the language. The std::less<> comparator allows
  // lookups by any type comparable with std::string, without building a temporary key.
  static const std::map<std::string, std::vector<std::string>, std::less<>> map = {
      {"Médecine générale", {"med_generaliste"}},
      {"Cardiologie", {"cardio"}},
      {"Pédiatrie", {"pediatrie"}},
      {"Gynécologie-Obstétrique", {"gyneco_obstetrique"}},
      {"Dermatologie", {"dermato"}},
      {"ORL", {"orl"}},
      {"Ophtalmologie", {"ophtalmo"}},
  };
  return map;
}

// The span points straight at the constant array, which has static storage: nothing is copied, and
// callers may hold it for as long as the program runs. Iteration follows the order of the rows
// above.
std::span<const ServiceSeed> DefaultServices() { return kDefaultServices; }

// Looks up this row's specialty and returns a copy of its ids, which the caller is free to modify.
// For example, the "ecg" row holds "Médecine générale" and yields {"med_generaliste"}.
std::vector<std::string> ServiceSeed::SpecialtyIds() const {
  const auto& map = SpecialtyMap();
  auto it = map.find(specialty);
  // An unknown name is not reported as an error, it just gives an empty list. The match is byte
  // for byte, so a missing accent or a different case is enough to end up here.
  if (it == map.end()) return {};
  return it->second;
}

}  // namespace norvessa::seed

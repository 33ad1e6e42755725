/*
 * Feeds a ReferenceData from four callbacks that return fixed lists in memory, so the tests need
 * neither a catalogue file nor a database. The catalogue and substance callbacks read the
 * fixture's fields when they run, so a test can change the edition or make the substances fail
 * after construction and the next call sees it. For that they hold the fixture's address: it must
 * stay alive and in place as long as its data may still be loaded.
 */
#pragma once

// A small reference set for the drugs domain's tests: five catalogue entries (one with a
// blank brand), five classes, five substances and pairs between classes and substances,
// one of them naming a class that does not exist.

#include <memory>
#include <string>

#include "routes/drugs/reference_data.h"

namespace norvessa::routes::drugs::testing {

// A copy shares `data` with the object it was copied from, and the callbacks keep reading that
// first object's fields; setting a field on the copy changes nothing.
struct FakeReference {
  std::string edition = "2019-12 DECEMBRE 2019";
  // When true, the substance callback returns an error; the other three still succeed.
  bool fail_substances = false;
  std::shared_ptr<ReferenceData> data;
  FakeReference();
};

// These constants let tests name an entry without repeating its id. The blank-brand entry, ending
// in a4, has none.
inline constexpr const char* kAugmentinId = "00000000000000a1";
inline constexpr const char* kLovenoxId = "00000000000000a2";
inline constexpr const char* kBrufenId = "00000000000000a3";
inline constexpr const char* kCoumadineId = "00000000000000a5";

// Defined in a header, so it must be inline for several test sources to include it without
// duplicate definitions.
inline FakeReference::FakeReference() {
  // Captures nothing, so the catalogue callback can hold a copy of it after this constructor has
  // returned.
  auto entry = [](std::string id, std::string brand, std::optional<std::string> dci,
                  std::string status = "active") {
    seed::Drug d;
    d.id = std::move(id);
    d.brand = std::move(brand);
    d.dci = std::move(dci);
    d.status = std::move(status);
    d.retail = true;
    // Built from the members because the parameters have already been moved from. BRUFEN gives
    // "BRUFEN IBUPROFENE"; a missing DCI would leave the brand and a trailing space.
    d.search = d.brand + " " + d.dci.value_or("");
    return d;
  };
  data = std::make_shared<ReferenceData>(ReferenceSource{
      .catalog =
          [this, entry]() -> Result<seed::DrugCatalog> {
            seed::DrugCatalog c;
            c.source = "test.xlsx";
            c.edition = edition;
            c.drugs = {
                entry(kAugmentinId, "AUGMENTIN", "AMOXICILLINE/ACIDE CLAVULANIQUE"),
                entry(kLovenoxId, "LOVENOX",
                      "ENOXAPARINE SODIQUE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)"),
                entry(kBrufenId, "BRUFEN", "IBUPROFENE"),
                entry("00000000000000a4", "   ", "PARACETAMOL"),
                entry(kCoumadineId, "COUMADINE", "WARFARINE SODIQUE", "not_renewed"),
            };
            // Index 4 is COUMADINE, so a new entry must go after it or this index must change.
            c.drugs[4].list = "I";
            return c;
          },
      .classes =
          []() -> Result<std::vector<std::string>> {
            return std::vector<std::string>{"pénicillines", "anti-inflammatoires non stéroïdiens",
                                            "héparines", "antivitamines K", "hyperkaliémiants"};
          },
      .substances =
          [this]() -> Result<std::vector<seed::DrugInteractionSubstanceClass>> {
            if (fail_substances) return Fail(MakeError("substances unreadable"));
            // Accents differ on purpose of the matching: "ibuprofène" faces the catalogue's
            // IBUPROFENE, and "methotrexate" faces MÉTHOTREXATE in the pairs, so they meet only
            // once accents and case are folded.
            return std::vector<seed::DrugInteractionSubstanceClass>{
                {"amoxicilline", {"pénicillines"}},
                {"ibuprofène", {"anti-inflammatoires non stéroïdiens", "hyperkaliémiants"}},
                {"enoxaparine", {"héparines", "hyperkaliémiants"}},
                {"warfarine", {"antivitamines K"}},
                {"methotrexate", {}},
            };
          },
      .pairs =
          []() -> Result<std::vector<seed::DrugInteractionPair>> {
            // Some pairs stand in both directions, HÉPARINES with the anti-inflammatories in one,
            // and HYPERKALIÉMIANTS is paired with itself. Enoxaparine and ibuprofène therefore
            // meet in two pairs: by those two classes and by the class they share.
            return std::vector<seed::DrugInteractionPair>{
                {"ANTIVITAMINES K", "class", "ANTI-INFLAMMATOIRES NON STÉROÏDIENS", "class",
                 "Association déconseillée", "AVK et AINS"},
                {"ANTI-INFLAMMATOIRES NON STÉROÏDIENS", "class", "ANTIVITAMINES K", "class",
                 "Association déconseillée", "AVK et AINS"},
                {"HÉPARINES", "class", "ANTI-INFLAMMATOIRES NON STÉROÏDIENS", "class",
                 "Association déconseillée", "Héparines et AINS"},
                {"HYPERKALIÉMIANTS", "class", "HYPERKALIÉMIANTS", "class", "À prendre en compte",
                 "Hyperkaliémie"},
                {"MÉTHOTREXATE", "substance", "AMOXICILLINE", "substance", "Précaution d'emploi",
                 "Méthotrexate et amoxicilline"},
                {"AMOXICILLINE", "substance", "MÉTHOTREXATE", "substance", "Précaution d'emploi",
                 "Méthotrexate et amoxicilline"},
                {"CLASSE ABSENTE", "class", "AMOXICILLINE", "substance", "Contre-indication",
                 "jamais écrite"},
            };
          },
  });
}

}  // namespace norvessa::routes::drugs::testing

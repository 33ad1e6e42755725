// The laboratory panels that a billable analysis can belong to (its metadata's labPanel),
// with the labels that group a printed laboratory request.
export const kLabPanels = [
  { code: "hematologie", label: "Hematologie" },
  { code: "hemostase", label: "Hemostase / Coagulation" },
  { code: "fer_anemies", label: "Exploration du fer / anemies" },
  { code: "fonction_renale", label: "Fonction renale" },
  { code: "bilan_glucidique", label: "Bilan glucidique / Diabete" },
  { code: "bilan_lipidique", label: "Bilan lipidique" },
  { code: "bilan_hepatique", label: "Bilan hepatique" },
  { code: "ionogramme", label: "Ionogramme / Electrolytes" },
  { code: "phosphocalcique", label: "Bilan phosphocalcique" },
  { code: "inflammation", label: "Marqueurs inflammatoires" },
  { code: "enzymes_cardio", label: "Enzymes / cardiologie" },
  { code: "thyroide", label: "Bilan thyroidien" },
  { code: "surrenalien", label: "Bilan surrenalien" },
  { code: "fertilite_hormones", label: "Fertilite / hormones" },
  { code: "marqueurs_tumoraux", label: "Marqueurs tumoraux" },
  { code: "serologies_infectieuses", label: "Serologies infectieuses" },
  { code: "helicobacter_pylori", label: "Helicobacter pylori" },
  { code: "bilan_urinaire", label: "Bilan urinaire / ECBU" },
  { code: "bilan_digestif", label: "Bilan digestif" },
  { code: "immunologie", label: "Immunologie / auto-immunite" },
  { code: "endocrinologie", label: "Endocrinologie (autres hormones)" },
  { code: "genetique", label: "Genetique / biologie moleculaire" },
  { code: "toxicologie", label: "Toxicologie / pharmacologie" },
  { code: "parasitologie", label: "Parasitologie / serologies parasitaires" },
  { code: "allergologie", label: "Allergologie (IgE specifiques)" },
  { code: "microbiologie", label: "Microbiologie / cultures" },
  { code: "andrologie", label: "Andrologie / fertilite masculine" },
  { code: "maladies_metaboliques", label: "Maladies metaboliques hereditaires" },
  { code: "divers", label: "Divers" },
] as const;

export type LabPanelCode = (typeof kLabPanels)[number]["code"];

const kLabels = new Map<string, string>(kLabPanels.map((p) => [p.code, p.label]));

// An item's category is a panel code or, for an analysis without a panel, the service's own
// category, which prints as it is.
export function labPanelLabel(category: string): string {
  return kLabels.get(category) ?? category;
}

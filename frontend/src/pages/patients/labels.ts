// The English labels of the record's listed values; the catalogue translates them.
export const kValueLabel: Record<string, string> = {
  severe: "Severe",
  moderate: "Moderate",
  mild: "Mild",
  unknown: "Unknown",
  active: "Active",
  resolved: "Resolved",
  chronic: "Chronic",
  surgery: "Surgery",
  injury: "Injury",
  hospitalization: "Hospitalization",
  other: "Other",
  left_arm: "Left arm",
  right_arm: "Right arm",
  left_thigh: "Left thigh",
  right_thigh: "Right thigh",
  oral: "Oral",
  im: "Intramuscular",
  sc: "Subcutaneous",
  intradermal: "Intradermal",
  completed: "Completed",
  stopped: "Stopped",
};

export const label = (value: unknown): string => kValueLabel[String(value)] ?? String(value ?? "");

export const options = (values: readonly string[]) => values.map((v) => ({ value: v, label: label(v) }));

// The patient's fields as the audit trail names them, with the form's labels.
export const kPatientFieldLabels: Record<string, string> = {
  firstName: "First name",
  lastName: "Last name",
  dateOfBirth: "Date of birth",
  age: "Age",
  sex: "Sex",
  nationalId: "National ID",
  phoneNumber: "Phone",
  email: "Email",
  address: "Address",
  building: "Building",
  languages: "Languages",
  bloodType: "Blood type",
  relation: "Relation",
  notes: "Notes",
  active: "Active",
  isActive: "Active",
  insuranceType: "Insurance type",
  insuranceNumber: "Insurance number",
  insuranceHolderName: "Insurance holder",
  insuranceHolderRelation: "Holder's relation",
  mutuelleName: "Mutuelle",
  mutuelleNumber: "Mutuelle number",
  guardianName: "Guardian name",
  guardianPhone: "Guardian phone",
  guardianRelation: "Guardian relation",
  consentOnFile: "Consent on file",
  consentDate: "Consent date",
};

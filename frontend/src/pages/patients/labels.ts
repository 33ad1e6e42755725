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

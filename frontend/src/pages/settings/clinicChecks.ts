// The clinic details as the clinic section reads, checks and sends them. The server keeps
// them as one document that each save replaces, so every field read is sent back with its
// `uuid`; empty texts are left out, since the server checks the form of what it is sent.

export interface ClinicDetails {
  uuid?: string;
  name: string;
  nameArabic?: string;
  uploadUuid?: string;
  phoneNumber?: string;
  fax?: string;
  nif?: string;
  nis?: string;
  rc?: string;
  ai?: string;
  website?: string;
  wilaya?: number;
  commune?: number;
  postalCode?: string;
  address?: string;
  facebookUrl?: string;
  instagramHandle?: string;
  logo?: { filename: string } | null;
}

export const kClinicTexts = [
  "name", "nameArabic", "phoneNumber", "fax", "nif", "nis", "rc", "ai", "website", "postalCode",
  "address", "facebookUrl", "instagramHandle",
] as const;
export type ClinicText = (typeof kClinicTexts)[number];

export interface ClinicForm extends Record<ClinicText, string> {
  uuid?: string;
  uploadUuid?: string;
  // Empty: not chosen.
  wilaya: number | "";
  commune: number | "";
}

export type ClinicProblem = { field: string; message: string };

export function clinicForm(d: ClinicDetails | null): ClinicForm {
  const form = {
    ...(Object.fromEntries(kClinicTexts.map((k) => [k, (d?.[k] as string | undefined) ?? ""])) as Record<ClinicText, string>),
    wilaya: d?.wilaya ?? "",
    commune: d?.commune ?? "",
  } as ClinicForm;
  if (d?.uuid) form.uuid = d.uuid;
  if (d?.uploadUuid) form.uploadUuid = d.uploadUuid;
  return form;
}

export function checkClinic(f: ClinicForm): ClinicProblem | null {
  if (!f.name.trim()) return { field: "name", message: "The clinic name is required" };
  if (f.wilaya !== "" && (!Number.isInteger(f.wilaya) || f.wilaya < 1 || f.wilaya > 69)) {
    return { field: "wilaya", message: "Wilaya is invalid" };
  }
  if (f.commune !== "" && (!Number.isInteger(f.commune) || f.commune < 1)) return { field: "commune", message: "Commune is invalid" };
  return null;
}

export function clinicBody(f: ClinicForm): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (f.uuid) out.uuid = f.uuid;
  if (f.uploadUuid) out.uploadUuid = f.uploadUuid;
  for (const key of kClinicTexts) {
    const value = f[key].trim();
    if (value || key === "name") out[key] = value;
  }
  if (f.wilaya !== "") out.wilaya = f.wilaya;
  if (f.commune !== "") out.commune = f.commune;
  return out;
}

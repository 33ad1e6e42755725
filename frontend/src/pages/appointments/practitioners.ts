// The clinic's practitioners and the signed-in one's own profile, as the frame loaded them
// at sign-in (read again here when a page opens before they arrived).
import { useQuery } from "@tanstack/react-query";
import { api } from "../../api/client";
import { entityKey } from "../../live/entities";
import { queryClient } from "../../state/queryClient";

export interface PractitionerRow {
  uuid: string;
  fullName: string;
  fullNameArabic?: string;
  specialty?: string;
  employeeUuid?: string;
  isActive?: boolean;
}

export function usePractitioners(): PractitionerRow[] {
  const query = useQuery(
    {
      queryKey: entityKey("practitioners"),
      queryFn: async () => {
        const answer = await api.Get<{ practitioners?: PractitionerRow[] | null }>("practitioners/list");
        return answer.status === 200 ? (answer.data?.practitioners ?? []) : [];
      },
    },
    queryClient,
  );
  return (query.data as PractitionerRow[] | undefined) ?? [];
}

export function useMyPractitioner(): PractitionerRow | null {
  const query = useQuery(
    {
      queryKey: entityKey("myPractitioner"),
      queryFn: async () => {
        const answer = await api.Get<PractitionerRow>("practitioners/me");
        return answer.status === 200 ? (answer.data ?? null) : null;
      },
    },
    queryClient,
  );
  return (query.data as PractitionerRow | null | undefined) ?? null;
}

export function practitionerOptions(rows: PractitionerRow[]): { value: string; label: string }[] {
  return rows.filter((p) => p.isActive !== false).map((p) => ({ value: p.uuid, label: p.fullName }));
}

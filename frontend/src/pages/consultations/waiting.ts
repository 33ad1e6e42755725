// The waiting room of the consultation workspace, from the day board.

export interface Visit {
  uuid: string;
  patientUuid: string;
  practitionerUuid: string;
  scheduledAt?: string;
  arrivedAt?: string;
  createdAt: string;
  status: string;
  visitType?: string;
  patientName: string;
  patientPhone?: string;
  patientPhotoFilename?: string;
  practitionerName?: string;
  severeAllergyCount?: number;
}

export interface DayBoard {
  day: string;
  scheduled?: Visit[] | null;
  walkIns?: Visit[] | null;
}

const kRank: Record<string, number> = { in_consultation: 0, arrived: 1 };

// The practitioner's visits that are in consultation, then those checked in, each in the
// order the patients arrived; every practitioner's when none is chosen.
export function waitingRoom(board: DayBoard | null | undefined, practitionerUuid: string | null): Visit[] {
  const all = [...(board?.scheduled ?? []), ...(board?.walkIns ?? [])];
  const when = (v: Visit) => Date.parse(v.arrivedAt || v.scheduledAt || v.createdAt || "") || 0;
  return all
    .filter((v) => v.status in kRank && (!practitionerUuid || v.practitionerUuid === practitionerUuid))
    .sort((a, b) => kRank[a.status] - kRank[b.status] || when(a) - when(b));
}

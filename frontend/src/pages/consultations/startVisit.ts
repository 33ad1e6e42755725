// Taking a checked-in patient into consultation: the visit moves to in_consultation.
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";

export async function startVisit(visit: { uuid: string }): Promise<{ ok: true } | { ok: false; error: string }> {
  const answer = await api.Post("appointments/status", { uuid: visit.uuid, status: "in_consultation" });
  const error = answerError(answer, "Failed to update the appointment status");
  return error ? { ok: false, error } : { ok: true };
}

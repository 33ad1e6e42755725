// A status move as the desk sends it: checked first, then sent; when the server wants the
// visit's services first, the services dialog is opened and, once it closes, the same move
// is sent once more and that answer stands (a second refusal is shown, never prompted again).
import type { ApiAnswer } from "../../api/client";
import { answerError } from "../../components/ListState";
import { checkStatusChange, type Appointment, type StatusChange } from "./model";

export const kNeedsServices = "Add at least one service before checking in this patient";

export type MoveOutcome = { ok: true; appointment: Appointment | null; message?: string } | { ok: false; error: string };

export interface MoveDeps {
  post: (path: string, body: unknown) => Promise<ApiAnswer<Appointment>>;
  // Opens the visit-services dialog of the visit; settles when it closes.
  promptServices: (appointmentUuid: string) => Promise<void>;
}

export function refusedForServices(answer: { status: number; error?: string; message?: string }): boolean {
  return answer.status >= 300 && (answer.error === kNeedsServices || answer.message === kNeedsServices);
}

function outcome(answer: ApiAnswer<Appointment>): MoveOutcome {
  const error = answerError(answer, "Failed to update the appointment");
  if (error) return { ok: false, error };
  return { ok: true, appointment: answer.data ?? null, message: answer.message };
}

export async function moveStatus(change: StatusChange, deps: MoveDeps): Promise<MoveOutcome> {
  const problem = checkStatusChange(change);
  if (problem) return { ok: false, error: problem.message };
  const body: Record<string, unknown> = { uuid: change.uuid.trim(), status: change.status };
  if (change.notes !== undefined) body.notes = change.notes;
  const first = await deps.post("appointments/status", body);
  if (!refusedForServices(first)) return outcome(first);
  await deps.promptServices(body.uuid as string);
  return outcome(await deps.post("appointments/status", body));
}

// Status moves of a visit for every page that offers them: the moves allowed from each
// status (model.ts), the services prompt (statusFlow.ts) and the call that performs the
// move, with the row's buttons.
//
//   const moves = useStatusMoves();
//   <StatusActions appointment={a} moves={moves} />   // or: await moves.move(a, "in_consultation")
//   {moves.dialogs}                                    // the services prompt, rendered once
import { Button, Group, Menu, Text } from "@mantine/core";
import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useCallback, useRef, useState, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { actionLabel, rowActions, canMove, type Appointment, type AppointmentStatus } from "./model";
import { kNeedsServices, moveStatus, type MoveOutcome } from "./statusFlow";
import { VisitServicesDialog } from "./VisitServicesDialog";

export { kNeedsServices, moveStatus, refusedForServices, type MoveDeps, type MoveOutcome } from "./statusFlow";
export { actionLabel, canMove, deskLabel, kStatusTable, nextStatuses, rowActions } from "./model";

type Visit = Pick<Appointment, "uuid" | "status"> & { patientName?: string };

export interface StatusMoves {
  // Sends the move (only one the table offers), prompting for services when the server
  // asks; shows the outcome in a notice and answers it.
  move: (visit: Visit, target: AppointmentStatus, notes?: string) => Promise<MoveOutcome>;
  // The visit whose move is in flight.
  busy: string | null;
  // The services prompt; render it once in the page.
  dialogs: ReactElement;
}

export function useStatusMoves(onMoved?: (outcome: MoveOutcome, visit: Visit) => void): StatusMoves {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<string | null>(null);
  const [prompt, setPrompt] = useState<{ uuid: string; patientName?: string } | null>(null);
  const closed = useRef<(() => void) | null>(null);
  const latestOnMoved = useRef(onMoved);
  latestOnMoved.current = onMoved;

  const move = useCallback(
    async (visit: Visit, target: AppointmentStatus, notes?: string): Promise<MoveOutcome> => {
      if (!canMove(visit.status, target)) {
        const refused: MoveOutcome = { ok: false, error: "This move is not offered" };
        notifications.show({ color: "red", message: t(refused.error) });
        return refused;
      }
      setBusy(visit.uuid);
      try {
        const outcome = await moveStatus(
          { uuid: visit.uuid, status: target, notes },
          {
            post: (path, body) => api.Post(path, body),
            promptServices: (uuid) =>
              new Promise<void>((resolve) => {
                closed.current = resolve;
                setPrompt({ uuid, patientName: visit.patientName });
              }),
          },
        );
        if (outcome.ok) notifications.show({ color: "green", message: t(outcome.message || "Appointment updated successfully") });
        else notifications.show({ color: "red", message: t(outcome.error) });
        latestOnMoved.current?.(outcome, visit);
        return outcome;
      } finally {
        setBusy(null);
      }
    },
    [t],
  );

  const close = () => {
    setPrompt(null);
    const resolve = closed.current;
    closed.current = null;
    resolve?.();
  };

  return {
    move,
    busy,
    dialogs: <VisitServicesDialog appointmentUuid={prompt?.uuid ?? null} patientName={prompt?.patientName} reason={kNeedsServices} onClose={close} />,
  };
}

// A cancelled visit stays cancelled, so cancelling asks first.
export function confirmMove(t: (k: string, o?: Record<string, unknown>) => string, target: AppointmentStatus, go: () => void): void {
  if (target !== "cancelled") {
    go();
    return;
  }
  modals.openConfirmModal({
    title: t("Cancel this visit?"),
    children: <Text size="sm">{t("A cancelled visit cannot be reopened.")}</Text>,
    labels: { confirm: t("Cancel the visit"), cancel: t("Keep it") },
    confirmProps: { color: "red" },
    onConfirm: go,
  });
}

// The row's main move as a button and the other moves in a menu.
export function StatusActions({ appointment, moves, size = "compact-sm" }: { appointment: Visit; moves: StatusMoves; size?: string }) {
  const { t } = useTranslation();
  const { primary, secondary } = rowActions(appointment.status);
  const run = (target: AppointmentStatus) => confirmMove(t, target, () => void moves.move(appointment, target));
  const busy = moves.busy === appointment.uuid;
  return (
    <Group gap={4} wrap="nowrap" data-testid="status-actions">
      {primary && (
        <Button size={size} loading={busy} onClick={() => run(primary)}>
          {t(actionLabel(primary))}
        </Button>
      )}
      {secondary.length > 0 && (
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <Button size={size} variant="default" disabled={busy} aria-label={t("More moves for {{name}}", { name: appointment.patientName ?? "" })}>
              {t("More")}
            </Button>
          </Menu.Target>
          <Menu.Dropdown>
            {secondary.map((s) => (
              <Menu.Item key={s} color={s === "cancelled" ? "red" : undefined} onClick={() => run(s)}>
                {t(actionLabel(s))}
              </Menu.Item>
            ))}
          </Menu.Dropdown>
        </Menu>
      )}
    </Group>
  );
}

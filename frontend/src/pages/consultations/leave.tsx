// The question asked before a changed consultation is left: for another page, another
// consultation or a closed sheet alike.
import { Text } from "@mantine/core";
import { modals } from "@mantine/modals";
import { useContext, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { UNSAFE_DataRouterContext, useBlocker } from "react-router-dom";
import { i18n } from "../../i18n";
import { leaveQuestion } from "./model";

// Settles true when the user leaves without saving, false when they keep editing (closing
// the question keeps editing too). Nothing changed: true at once.
export function confirmLeave(dirty: boolean): Promise<boolean> {
  const q = leaveQuestion(dirty);
  if (!q) return Promise.resolve(true);
  const t = i18n.t.bind(i18n);
  return new Promise((resolve) => {
    let settled = false;
    const settle = (leave: boolean) => {
      if (settled) return;
      settled = true;
      resolve(leave);
    };
    modals.openConfirmModal({
      modalId: "unsaved-consultation",
      title: t(q.title),
      children: (
        <Text size="sm" data-testid="unsaved-question">
          {t(q.body)}
        </Text>
      ),
      labels: { confirm: t(q.leave), cancel: t(q.keep) },
      confirmProps: { color: "red" },
      onConfirm: () => settle(true),
      onCancel: () => settle(false),
      onClose: () => settle(false),
    });
  });
}

// Holds the router at a changed consultation until the user answers; only where the
// router can hold (the window's router does, a test's plain one does not).
export function LeaveGuard({ dirty }: { dirty: boolean }) {
  const dataRouter = useContext(UNSAFE_DataRouterContext);
  return dataRouter ? <RouterLeaveGuard dirty={dirty} /> : null;
}

function RouterLeaveGuard({ dirty }: { dirty: boolean }) {
  useTranslation();
  const blocker = useBlocker(({ currentLocation, nextLocation }) => dirty && currentLocation.pathname + currentLocation.search !== nextLocation.pathname + nextLocation.search);
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== "blocked" || asking.current) return;
    asking.current = true;
    void confirmLeave(true).then((leave) => {
      asking.current = false;
      if (leave) blocker.proceed();
      else blocker.reset();
    });
  }, [blocker.state]);
  return null;
}

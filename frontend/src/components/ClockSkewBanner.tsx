import { Alert } from "@mantine/core";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import { stationStore } from "../state/station";

// Past this many seconds either way, signed requests to the cloud service start to be
// refused, so the user is asked to fix the clock before sync stops.
export const kSkewToleratedSeconds = 120;
export const kSkewPollMs = 30_000;

// What the banner says of a skew: null within the tolerance, else the whole minutes
// (rounded) and whether this computer is ahead or behind.
export function skewNotice(seconds: number): { minutes: number; ahead: boolean } | null {
  if (!Number.isFinite(seconds) || Math.abs(seconds) <= kSkewToleratedSeconds) return null;
  return { minutes: Math.round(Math.abs(seconds) / 60), ahead: seconds > 0 };
}

// The engine's skew, read at once and every 30 seconds while the frame is open on a
// workstation; a failed read keeps the last value.
function useClockSkew(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let current = true;
    const read = () =>
      bridge
        .call<number>("GetClockSkewSeconds")
        .then((seconds) => {
          if (current && typeof seconds === "number") stationStore.set({ clockSkewSeconds: seconds });
        })
        .catch(() => undefined);
    void read();
    const timer = setInterval(read, kSkewPollMs);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [enabled]);
}

export function ClockSkewBanner() {
  const { t } = useTranslation();
  const workstation = stationStore.use((s) => !s.stationIsServer);
  useClockSkew(workstation);
  const notice = skewNotice(stationStore.use((s) => s.clockSkewSeconds));
  if (!workstation || !notice) return null;
  const text = notice.ahead
    ? "This computer's clock is {{count}} minutes ahead of the cloud service. Turn on automatic time sync in the system's date and time settings."
    : "This computer's clock is {{count}} minutes behind the cloud service. Turn on automatic time sync in the system's date and time settings.";
  return (
    <Alert color="yellow" radius={0} data-testid="clock-skew">
      {t(text, { count: notice.minutes })}
    </Alert>
  );
}

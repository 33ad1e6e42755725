import { Alert, Button, Group, Modal, Progress, Stack, Text } from "@mantine/core";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../bridge";
import { frameThrottle } from "../lib/backupProgress";
import { formatNumber } from "../lib/numbers";
import {
  checkCloudRestore,
  confirmText,
  kDoneText,
  kindLabel,
  kNothingInCloud,
  kNoProgress,
  kRestoreProgressEvent,
  kStageTexts,
  readCloudProgress,
  restoreFromCloud,
  type CloudProgressView,
} from "../lib/cloudRestore";
import { Refusal, type Problem } from "./Refusal";

type Step = "checking" | "nothing" | "confirm" | "running" | "done" | "failed";

export interface CloudRestoreDialogProps {
  opened: boolean;
  // The station already holds the clinic's data (its saves pause during the apply).
  inUse: boolean;
  onClose: () => void;
  // After a run that completed, before "done" is shown.
  onRestored?: () => Promise<void>;
}

// "Restore from cloud": whether the cloud holds a copy, a confirmation, then the run's
// progress as "sync:restore-progress" tells it, redrawn at most once per frame. Nothing
// closes the dialog while the run is on: the window is the only place that says how it
// ended.
export function CloudRestoreDialog({ opened, inUse, onClose, onRestored }: CloudRestoreDialogProps) {
  const { t } = useTranslation();
  const [step, setStep] = useState<Step>("checking");
  const [problem, setProblem] = useState<Problem>(null);
  const [view, setView] = useState<CloudProgressView>(kNoProgress);
  // One run at a time from this window (the program refuses a second one while one runs).
  // The run's answer, not its last event, says how it ended.
  const running = useRef(false);

  useEffect(() => {
    if (!opened) return;
    let gone = false;
    setProblem(null);
    setView(kNoProgress);
    setStep("checking");
    void (async () => {
      const answer = await checkCloudRestore();
      if (gone) return;
      if (!answer.ok) {
        setProblem({ message: answer.message, error: answer.error });
        return setStep("failed");
      }
      setStep(answer.value ? "confirm" : "nothing");
    })();
    return () => {
      gone = true;
    };
  }, [opened]);

  const start = async () => {
    if (running.current) return;
    running.current = true;
    setProblem(null);
    setView(kNoProgress);
    setStep("running");
    let current = kNoProgress;
    // The run's end goes through the same once-a-frame redraw as its steps, so the last
    // step and the outcome never make two redraws in one frame.
    const redraw = frameThrottle<{ view: CloudProgressView; end?: { step: Step; problem: Problem } }>(({ view: next, end }) => {
      setView(next);
      if (!end) return;
      setProblem(end.problem);
      setStep(end.step);
    });
    const off = bridge.on(kRestoreProgressEvent, (data) => {
      current = readCloudProgress(current, data);
      redraw.push({ view: current });
    });
    const answer = await restoreFromCloud();
    off();
    running.current = false;
    if (answer.ok) {
      await onRestored?.().catch(() => undefined);
      return redraw.push({ view: readCloudProgress(current, { stage: "done" }), end: { step: "done", problem: null } });
    }
    redraw.push({ view: current, end: { step: "failed", problem: { message: answer.message, error: answer.error } } });
  };

  const locked = step === "running";
  const close = () => {
    if (!locked) onClose();
  };
  return (
    <Modal
      opened={opened}
      onClose={close}
      withCloseButton={!locked}
      closeOnEscape={!locked}
      closeOnClickOutside={false}
      title={t("Restore from cloud")}
      size="lg"
      centered
      data-testid="cloud-restore-dialog"
    >
      <Stack gap="sm" data-testid="cloud-restore-body" data-step={step}>
        {step === "checking" && (
          <Text size="sm" c="dimmed" data-testid="cloud-restore-checking">
            {t("Asking the cloud for the clinic's copy")}
          </Text>
        )}
        {step === "nothing" && (
          <Alert color="yellow" variant="light" data-testid="cloud-restore-nothing">
            {t(kNothingInCloud)}
          </Alert>
        )}
        {step === "confirm" && (
          <>
            <Text size="sm" data-testid="cloud-restore-confirm-text" data-in-use={inUse ? "true" : "false"}>
              {t(confirmText(inUse))}
            </Text>
            <Text size="sm" c="dimmed">
              {t("Images are not brought back now: each one loads from the cloud the first time it is opened.")}
            </Text>
          </>
        )}
        {(step === "running" || step === "done" || (step === "failed" && view.stage !== null)) && <RunProgress view={view} failed={step === "failed"} />}
        {step === "done" && (
          <Alert color="green" data-testid="cloud-restore-done">
            <Text size="sm">{t(kDoneText)}</Text>
          </Alert>
        )}
        <Refusal answer={problem} testId="cloud-restore-error" />
        {step === "confirm" && (
          <Group justify="flex-end" gap="sm">
            <Button variant="default" onClick={close} data-testid="cloud-restore-cancel">
              {t("Cancel")}
            </Button>
            <Button color="red" onClick={() => void start()} data-testid="cloud-restore-start">
              {t("Restore from cloud")}
            </Button>
          </Group>
        )}
        {(step === "nothing" || step === "done" || step === "failed") && (
          <Group justify="flex-end">
            <Button variant="default" onClick={close} data-testid="cloud-restore-close">
              {t("Close")}
            </Button>
          </Group>
        )}
      </Stack>
    </Modal>
  );
}

function RunProgress({ view, failed }: { view: CloudProgressView; failed: boolean }) {
  const { t, i18n } = useTranslation();
  const label = kindLabel(view.kind);
  const stage = view.stage ?? "fetching";
  const text = view.stage === null ? t("Starting") : t(kStageTexts[stage], { kind: label.known ? t(label.text) : label.text });
  const percent = `${formatNumber(view.percent, { decimals: 0 }, i18n.language)} %`;
  return (
    <Stack gap={6} data-testid="cloud-restore-progress" data-stage={view.stage ?? ""}>
      <Group justify="space-between" gap="xs" wrap="nowrap">
        <Text size="sm" fw={600} data-testid="cloud-restore-stage">
          {text}
        </Text>
        <Text size="sm" c="dimmed" dir="ltr" style={{ fontVariantNumeric: "tabular-nums" }} data-testid="cloud-restore-percent">
          {percent}
        </Text>
      </Group>
      {/* Drawn at the step's value in the frame it arrives, without easing behind it. */}
      <Progress
        value={view.percent}
        transitionDuration={0}
        color={failed ? "red" : undefined}
        aria-label={t("Restore from cloud")}
        data-testid="cloud-restore-bar"
      />
    </Stack>
  );
}

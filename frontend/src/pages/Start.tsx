import { Alert, Button, Center, Code, Group, Loader, Stack, Text, Title } from "@mantine/core";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { connectAsServer, discoverAndPair, type ConnectFailure } from "../api/connect";
import * as bridge from "../bridge";
import { applyLanguage, isLanguage } from "../i18n";
import { openSupportChat } from "../components/SupportChat";
import { checkForUpdate } from "../components/UpdateDialog";
import { credentialsPresent } from "../lib/credentials";
import { isOnboardingStep } from "../lib/setup";
import { errorText, secretValue, storageValue } from "../lib/stores";

type Phase = { kind: "working"; label: string } | { kind: "failed"; failure: ConnectFailure };

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The start page: language, the server step by `server_mode`, then login or set-up.
export function StartPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>({ kind: "working", label: "" });
  const running = useRef(false);

  const run = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    try {
      setPhase({ kind: "working", label: "" });
      const language = await storageValue("language");
      if (isLanguage(language)) await applyLanguage(language);

      const mode = await secretValue("server_mode");
      if (mode !== null && !(await credentialsPresent())) {
        // A set-up station without the clinic account's credentials cannot pair.
        navigate("/onboarding", { replace: true, state: { credentialsOnly: true } });
        return;
      }
      // Beside the connection, never blocking it: an offer opens its dialog when it comes.
      void checkForUpdate();
      if (mode !== null) {
        const server = mode === "server";
        setPhase({ kind: "working", label: server ? "Starting the local server" : "Looking for the clinic server" });
        const result = server ? await connectAsServer() : await discoverAndPair();
        if (!result.ok) {
          setPhase({ kind: "failed", failure: result });
          return;
        }
        await sleep(1000);
      }

      if ((await storageValue("onboarding_completed")) === true) {
        navigate("/auth/login", { replace: true });
        return;
      }
      if ((await storageValue("restored_from_backup")) === true) {
        await bridge.SetStorage("onboarding_step", 3);
      } else if (!isOnboardingStep(await storageValue("onboarding_step"))) {
        await bridge.SetStorage("onboarding_step", 0);
      }
      navigate("/onboarding", { replace: true });
    } catch (e) {
      setPhase({ kind: "failed", failure: { kind: "error", reason: errorText(e) } });
    } finally {
      running.current = false;
    }
  }, [navigate]);

  useEffect(() => {
    void run();
  }, [run]);

  if (phase.kind === "working") {
    return (
      <Center h="100%">
        <Stack align="center" gap="md" data-testid="start-working">
          <Loader />
          <Text>{phase.label ? t(phase.label) : t("Loading")}</Text>
        </Stack>
      </Center>
    );
  }
  return <StartError failure={phase.failure} onRetry={() => void run()} />;
}

function StartError({ failure, onRetry }: { failure: ConnectFailure; onRetry: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  let title: string;
  let body: string | null = null;
  let details: string | null = null;
  switch (failure.kind) {
    case "no-server":
      title = "No clinic server found";
      body = t("Make sure the main clinic computer is on and connected to the same network.");
      break;
    case "version-mismatch":
      title = "App versions don't match";
      body = t("This station runs version {{local}}; the clinic server runs version {{server}}.", {
        local: failure.local,
        server: failure.server,
      });
      break;
    case "pairing":
      title = "Couldn't verify this device";
      details = failure.reason;
      break;
    case "server-start":
      title = "Couldn't start as the clinic server";
      details = failure.reason;
      break;
    default:
      title = "Connection Error";
      body = t(failure.reason);
  }
  return (
    <Center h="100%">
      <Stack maw={520} gap="md" data-testid="start-error">
        <Title order={2}>{t(title)}</Title>
        {body && <Text dir="auto">{body}</Text>}
        {details && (
          <Alert title={t("Technical details")} color="gray">
            <Code block dir="ltr">
              {details}
            </Code>
          </Alert>
        )}
        <Group>
          <Button onClick={onRetry}>{t("Try Again")}</Button>
          {failure.kind !== "version-mismatch" && (
            <Button
              variant="default"
              onClick={async () => {
                await bridge.SetStorage("onboarding_step", 0).catch(() => undefined);
                navigate("/onboarding", { replace: true });
              }}
            >
              {t("Change Setup Mode")}
            </Button>
          )}
          {/* The title only: nothing else of the failure or the station goes into the chat. */}
          <Button variant="subtle" onClick={() => openSupportChat(t(title))}>
            {t("Contact Support")}
          </Button>
        </Group>
      </Stack>
    </Center>
  );
}

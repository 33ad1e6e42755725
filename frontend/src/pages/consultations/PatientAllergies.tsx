// The patient's allergies at the head of the consultation editor, severe ones first and
// marked, as the waiting room tells of them: the doctor sees them before writing.
import { Badge, Group, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { answerError } from "../../components/ListState";
import { api } from "../../api/client";
import { useEntityChange } from "../../live/events";
import { sortAllergies, type Allergy, type Patient } from "../patients/model";

type Loaded = { state: "loading" } | { state: "failed"; error: string } | { state: "ready"; allergies: Allergy[] };

export function PatientAllergies({ patientUuid }: { patientUuid?: string }) {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [round, setRound] = useState(0);

  useEffect(() => {
    if (!patientUuid) return;
    let live = true;
    void api.Get<Patient>(`patients/${encodeURIComponent(patientUuid)}`).then((answer) => {
      if (!live) return;
      const error = answerError(answer, "Failed to load the allergies");
      setLoaded(error ? { state: "failed", error } : { state: "ready", allergies: answer.data?.allergies ?? [] });
    });
    return () => {
      live = false;
    };
  }, [patientUuid, round]);

  // An allergy recorded meanwhile, on this station or another, shows at once.
  useEntityChange("patient", (_op, data) => {
    if (data.uuid === patientUuid) setRound((n) => n + 1);
  });

  if (!patientUuid || loaded.state === "loading") return null;
  if (loaded.state === "failed") {
    return (
      <Text size="xs" c="red" data-testid="consultation-allergies-error">
        {t(loaded.error)}
      </Text>
    );
  }
  return (
    <Group gap={4} data-testid="consultation-allergies">
      <Text size="xs" fw={600}>
        {t("Allergies")}:
      </Text>
      {loaded.allergies.length === 0 ? (
        <Text size="xs" c="dimmed">
          {t("No known allergies")}
        </Text>
      ) : (
        sortAllergies(loaded.allergies).map((a, i) => {
          const severe = a.severity === "severe";
          return (
            <Badge key={a.uuid ?? i} size="sm" color={severe ? "red" : "orange"} variant={severe ? "filled" : "light"} data-severity={a.severity ?? "unknown"}>
              {severe ? `${a.allergen} · ${t("Severe")}` : a.allergen}
            </Badge>
          );
        })
      )}
    </Group>
  );
}

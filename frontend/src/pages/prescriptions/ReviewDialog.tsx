import { Alert, Badge, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { className, drugName, unrecognisedName, type CheckOutcome, type DraftLine } from "./model";

export interface ReviewEntry {
  line: DraftLine;
  outcome: CheckOutcome & { errors: string[] };
}

export interface Review {
  // One drug about to be added, or the copied lines of a prescription about to be saved.
  entries: ReviewEntry[];
  // The names of the lines already on the prescription, by the key the check was sent with.
  others: Record<string, string>;
  // The lines an unrecognised drug is named from (the candidate and the lines already on).
  lines: DraftLine[];
}

// "Review before prescribing": what the checks found for each drug; the line joins the
// prescription, or the prescription is saved, only when confirmed.
export function ReviewDialog({
  review,
  classes,
  onConfirm,
  onCancel,
}: {
  review: Review | null;
  classes: { uuid: string; name: string }[];
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened={review !== null} onClose={onCancel} title={t("Review before prescribing")} size="lg" data-testid="review-dialog">
      {review && (
        <Stack gap="md" data-testid="review-body">
          {review.entries.map((entry, n) => (
            <ReviewFindings key={n} entry={entry} review={review} classes={classes} />
          ))}
          <Group justify="flex-end">
            <Button variant="default" onClick={onCancel}>
              {t("Cancel")}
            </Button>
            <Button color="red" onClick={onConfirm}>
              {t("Prescribe anyway")}
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

// What the checks found for one drug.
function ReviewFindings({ entry, review, classes }: { entry: ReviewEntry; review: Review; classes: { uuid: string; name: string }[] }) {
  const { t } = useTranslation();
  const o = entry.outcome;
  return (
    <Stack gap="sm" data-testid="review-entry">
      <Text fw={600} data-testid="review-drug" dir="ltr" ta="start">
        {drugName(entry.line)}
      </Text>
      {o.failed.map((failed, i) => (
        <Alert color="orange" key={failed} data-testid="review-check-failed" title={t(failed)}>
          {o.errors[i] ? t(o.errors[i]) : t("The check could not be run, so no warning can be ruled out.")}
        </Alert>
      ))}
      {o.unrecognised.map((name) => (
        <Alert color="orange" key={name} data-testid="review-unrecognised">
          <Text size="sm" dir="auto">
            {t("Not checked: {{drug}} is not recognised by the interaction and allergy checks", {
              drug: unrecognisedName(name, [entry.line, ...review.lines]),
            })}
          </Text>
        </Alert>
      ))}
      {o.allergies.length > 0 && (
        <Stack gap={4}>
          <Text size="sm" fw={600}>
            {t("Allergy conflicts")}
          </Text>
          <Stack gap={6} data-testid="review-allergies">
            {o.allergies.map((a) => (
              <div key={a.allergyUuid}>
                <Group gap="xs">
                  <Text size="sm" span dir="ltr">
                    {a.allergen}
                  </Text>
                  {a.severity && (
                    <Badge size="sm" color={a.severity === "severe" ? "red" : "orange"} variant="light">
                      {t(kSeverity[a.severity] ?? a.severity)}
                    </Badge>
                  )}
                  {a.interactionClass && (
                    <Text size="xs" c="dimmed" span dir="ltr">
                      {className(a.interactionClass, classes)}
                    </Text>
                  )}
                </Group>
              </div>
            ))}
          </Stack>
        </Stack>
      )}
      {o.interactions.length > 0 && (
        <Stack gap={4}>
          <Text size="sm" fw={600}>
            {t("Interaction warnings")}
          </Text>
          <Stack gap={6} data-testid="review-interactions">
            {o.interactions.map((w, i) => (
              <div key={`${w.otherKey}-${i}`}>
                <Stack gap={0}>
                  <Group gap="xs">
                    <Badge size="sm" color="red" variant="light" style={{ textTransform: "none" }}>
                      {w.severity}
                    </Badge>
                    <Text size="sm" span dir="auto">
                      {t("With {{drug}}", { drug: review.others[w.otherKey] ?? w.otherKey })}
                    </Text>
                  </Group>
                  {w.description && (
                    <Text size="xs" c="dimmed" dir="auto">
                      {w.description}
                    </Text>
                  )}
                </Stack>
              </div>
            ))}
          </Stack>
        </Stack>
      )}
    </Stack>
  );
}

const kSeverity: Record<string, string> = { severe: "Severe", moderate: "Moderate", mild: "Mild", unknown: "Unknown" };

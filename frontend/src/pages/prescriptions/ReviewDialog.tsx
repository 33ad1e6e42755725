import { Alert, Badge, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { className, drugName, type CheckOutcome, type DraftLine } from "./model";

export interface Review {
  line: DraftLine;
  outcome: CheckOutcome & { errors: string[] };
  // The names of the lines already on the prescription, by the key the check was sent with.
  others: Record<string, string>;
}

// "Review before prescribing": what the checks found for the drug about to be added; the
// line joins the prescription only when confirmed.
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
  const o = review?.outcome;
  return (
    <Modal opened={review !== null} onClose={onCancel} title={t("Review before prescribing")} size="lg" data-testid="review-dialog">
      {review && o && (
        <Stack gap="sm" data-testid="review-body">
          <Text fw={600} data-testid="review-drug" dir="ltr" ta="start">
            {drugName(review.line)}
          </Text>
          {o.failed.map((failed, i) => (
            <Alert color="orange" key={failed} data-testid="review-check-failed" title={t(failed)}>
              {o.errors[i] ? t(o.errors[i]) : t("The check could not be run, so no warning can be ruled out.")}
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

const kSeverity: Record<string, string> = { severe: "Severe", moderate: "Moderate", mild: "Mild", unknown: "Unknown" };

import { Alert, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";

export type Problem = { message?: string; error?: string } | null;

// A refused answer as the backup and restore places show it: the outcome for users, then
// the cause under "Details", each as the program wrote it (translated when it is a known
// text).
export function Refusal({ answer, testId }: { answer: Problem; testId: string }) {
  const { t } = useTranslation();
  if (!answer) return null;
  const { message, error } = answer;
  const cause = error && error !== message ? error : "";
  return (
    <Alert color="red" data-testid={testId}>
      {message && <Text size="sm" fw={600} data-testid={`${testId}-message`}>{t(message)}</Text>}
      {cause && (
        <Text size="sm" dir="auto" style={{ unicodeBidi: "plaintext" }} data-testid={`${testId}-details`}>
          {message ? `${t("Details")}: ` : ""}
          {t(cause)}
        </Text>
      )}
    </Alert>
  );
}

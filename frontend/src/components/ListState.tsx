import { Alert, Center, Loader, Text } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

// What every list shows around its rows: a loader while it loads, the server's refusal
// (translated when the catalogue has it, else as sent), or its empty text.
export function ListState({
  loading,
  error,
  empty,
  emptyText,
  testId,
  children,
}: {
  loading: boolean;
  error?: string | null;
  empty: boolean;
  emptyText: string;
  testId?: string;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  if (loading) {
    return (
      <Center py="lg" data-testid={testId && `${testId}-loading`}>
        <Loader size="sm" aria-label={t("Loading")} />
      </Center>
    );
  }
  if (error) {
    return (
      <Alert color="red" data-testid={testId && `${testId}-error`}>
        {t(error)}
      </Alert>
    );
  }
  if (empty) {
    return (
      <Text c="dimmed" ta="center" py="md" data-testid={testId && `${testId}-empty`}>
        {t(emptyText)}
      </Text>
    );
  }
  return <>{children}</>;
}

// The text of a refused answer: its error, else its message, else the fallback.
export function answerError(answer: { status: number; error?: string; message?: string }, fallback: string): string | null {
  if (answer.status >= 200 && answer.status < 300) return null;
  return answer.error || answer.message || fallback;
}

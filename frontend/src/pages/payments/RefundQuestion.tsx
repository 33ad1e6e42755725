import { Button, Group, Modal, Select, Stack, Text } from "@mantine/core";
import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { kPaymentMethods } from "../appointments/model";
import { isolated } from "./model";
import { formatMoney } from "../../lib/format";

// The question a change that gives money back asks: the amount, and how it is handed back.
// `ask` settles with the chosen method, or null when the user cancels.
export function useRefundQuestion(): { ask: (refundAmount: number) => Promise<string | null>; element: JSX.Element } {
  const { t } = useTranslation();
  const [amount, setAmount] = useState<number | null>(null);
  const [method, setMethod] = useState("cash");
  const settle = useRef<((method: string | null) => void) | null>(null);

  const ask = useCallback((refundAmount: number) => {
    settle.current?.(null);
    setMethod("cash");
    setAmount(refundAmount);
    return new Promise<string | null>((resolve) => {
      settle.current = resolve;
    });
  }, []);

  const answer = (chosen: string | null) => {
    const done = settle.current;
    settle.current = null;
    setAmount(null);
    done?.(chosen);
  };

  const element = (
    <Modal opened={amount !== null} onClose={() => answer(null)} title={t("A refund is needed")} centered>
      <Stack gap="sm" data-testid="refund-question">
        <Text size="sm">
          {t("This change gives back {{amount}} to the patient. How is it refunded?", { amount: isolated(formatMoney(amount ?? 0)) })}
        </Text>
        <Text fw={700} data-testid="refund-amount">
          <span dir="ltr">{formatMoney(amount ?? 0)}</span>
        </Text>
        <Select
          label={t("Refund method")}
          data={kPaymentMethods.map((m) => ({ value: m.value, label: t(m.label) }))}
          value={method}
          onChange={(v) => setMethod(v ?? "cash")}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={() => answer(null)}>
            {t("Cancel")}
          </Button>
          <Button color="orange" onClick={() => answer(method)}>
            {t("Refund and apply")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
  return { ask, element };
}

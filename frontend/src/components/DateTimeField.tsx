// A day and a time of day, for booking: the day through the one day input (day first,
// months in the interface language) and the time as 24-hour "HH:MM" in every language. The
// browser's own date-and-time input follows the browser's language instead (mm/dd/yyyy and
// AM/PM in a French clinic). The form gets "YYYY-MM-DDTHH:MM", "" when both parts are
// empty, and what was typed otherwise, which `isLocalDateTime` refuses.
import { Group, Input, TextInput } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DateField } from "./DateField";

const kTime = /^([01]?\d|2[0-3])[:hH.]([0-5]\d)$/;
const kLocalDateTime = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/;

export function isLocalDateTime(value: string): boolean {
  return kLocalDateTime.test(value);
}

// "9:05", "09h05" and "9.05" read as "09:05"; anything else is not a time.
export function parseTypedTime(text: string): string | null {
  const m = kTime.exec(text.trim());
  return m ? `${m[1].padStart(2, "0")}:${m[2]}` : null;
}

function partsOf(value: string | undefined): { day: string; time: string } {
  const m = /^(\d{4}-\d{2}-\d{2})(?:T(\d{2}:\d{2}))?/.exec(value ?? "");
  return m ? { day: m[1], time: m[2] ?? "" } : { day: "", time: "" };
}

export interface DateTimeFieldProps {
  label: string;
  description?: string;
  withAsterisk?: boolean;
  value: string | undefined;
  onChange: (value: string) => void;
}

export function DateTimeField({ label, description, withAsterisk, value, onChange }: DateTimeFieldProps) {
  const { t } = useTranslation();
  const [day, setDay] = useState(() => partsOf(value).day);
  const [time, setTime] = useState(() => partsOf(value).time);
  // A value set from outside (an appointment opened for editing) replaces what is shown.
  useEffect(() => {
    const parts = partsOf(value);
    if (value === undefined || value === "" || isLocalDateTime(value)) {
      setDay(parts.day);
      setTime(parts.time);
    }
  }, [value]);
  const hand = (nextDay: string, nextTime: string) => {
    const read = parseTypedTime(nextTime);
    if (!nextDay && !nextTime.trim()) onChange("");
    else onChange(nextDay && read ? `${nextDay}T${read}` : `${nextDay}T${nextTime.trim()}`);
  };
  const timeWrong = time.trim() !== "" && parseTypedTime(time) === null;
  return (
    <Input.Wrapper label={label} description={description} withAsterisk={withAsterisk} labelElement="div">
      <Group gap="xs" grow wrap="nowrap" mt={4}>
        {/* The day carries the field's name; the time is named on its own. */}
        <DateField
          aria-label={label}
          value={day}
          clearable
          onChange={(d) => {
            setDay(d);
            hand(d, time);
          }}
        />
        <TextInput
          aria-label={t("Time")}
          placeholder={t("hh:mm")}
          value={time}
          dir="ltr"
          inputMode="numeric"
          data-testid="datetime-time"
          error={timeWrong ? t("Enter a time such as {{example}}", { example: "14:30" }) : undefined}
          onChange={(e) => {
            setTime(e.currentTarget.value);
            hand(day, e.currentTarget.value);
          }}
        />
      </Group>
    </Input.Wrapper>
  );
}

// The one input for a calendar day. The browser's own date input follows the browser's
// language, not the interface's (a French clinic met mm/dd/yyyy); this one writes the day
// first in every language, names months in the interface's language, and hands the form
// the stored form "YYYY-MM-DD", or "" once cleared.
import { DateInput, type DateInputProps } from "@mantine/dates";
import { useTranslation } from "react-i18next";
import { calendarLocale, dateToDay, dayToDate, kDayFormat, parseTypedDay } from "../lib/days";

export interface DateFieldProps extends Omit<DateInputProps, "value" | "onChange" | "defaultValue" | "locale" | "valueFormat" | "dateParser"> {
  value: string | null | undefined;
  onChange: (day: string) => void;
}

export function DateField({ value, onChange, clearable = false, placeholder, ...rest }: DateFieldProps) {
  const { i18n, t } = useTranslation();
  return (
    <DateInput
      {...rest}
      value={dayToDate(value)}
      onChange={(d) => onChange(dateToDay(d))}
      locale={calendarLocale(i18n.language)}
      valueFormat={kDayFormat}
      dateParser={parseTypedDay}
      placeholder={placeholder ?? t("dd/mm/yyyy")}
      clearable={clearable}
      dir="ltr"
      popoverProps={{ withinPortal: true }}
    />
  );
}

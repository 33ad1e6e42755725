import { MultiSelect } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError } from "../../components/ListState";
import { useEntityChange } from "../../live/events";
import type { Service } from "./model";

// Picks services of the clinic, searched on the server as the user types; the chosen ones
// keep their names while the search shows others.
export function ServicePicker({
  label,
  value,
  onChange,
  exclude,
  readOnly,
  testId,
}: {
  label: string;
  value: Service[];
  onChange: (services: Service[]) => void;
  exclude?: string;
  readOnly?: boolean;
  testId?: string;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [typed] = useDebouncedValue(search, 250);
  const [found, setFound] = useState<Service[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  useEntityChange("service", () => setRound((n) => n + 1));

  useEffect(() => {
    if (readOnly) return;
    let live = true;
    void api.Get<{ services?: Service[] }>("services/list", { search: typed.trim(), page: 1, perPage: 200 }).then((answer) => {
      if (!live) return;
      setError(answerError(answer, "Failed to load services"));
      setFound(answer.data?.services ?? []);
    });
    return () => {
      live = false;
    };
  }, [typed, round, readOnly]);

  const byUuid = useMemo(() => {
    const map = new Map<string, Service>();
    for (const s of [...value, ...found]) if (s.uuid !== exclude) map.set(s.uuid, s);
    return map;
  }, [value, found, exclude]);

  return (
    <MultiSelect
      label={t(label)}
      data={[...byUuid.values()].map((s) => ({ value: s.uuid, label: s.name }))}
      value={value.map((s) => s.uuid)}
      onChange={(uuids) => onChange(uuids.map((u) => byUuid.get(u)).filter((s): s is Service => !!s))}
      searchable
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options }) => options}
      nothingFoundMessage={t("No service matches this search")}
      error={error ? t(error) : undefined}
      readOnly={readOnly}
      comboboxProps={{ withinPortal: true }}
      data-testid={testId}
    />
  );
}

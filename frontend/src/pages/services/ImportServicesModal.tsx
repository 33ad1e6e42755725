import { Alert, Badge, Button, Checkbox, Group, Modal, Pagination, ScrollArea, SegmentedControl, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { answerError, ListState } from "../../components/ListState";
import { useServerList } from "../../components/useServerList";
import { formatMoney } from "../../lib/format";
import { useEntityChange } from "../../live/events";
import {
  catalogMarks,
  checkImportPrices,
  defaultImportPrice,
  importBody,
  kCatalogTypes,
  kCategories,
  type CatalogEntry,
  type Category,
  type Service,
} from "./model";
import { NumberField } from "../../components/NumberField";

const kCatalogPerPage = 50;
const kSlugPerPage = 200;

// The slugs of every service of the clinic, read page by page.
async function clinicSlugs(): Promise<{ slugs: Set<string>; error: string | null }> {
  const slugs = new Set<string>();
  for (let page = 1; ; page++) {
    const answer = await api.Get<{ services?: Service[] | null; pagination?: { totalPages?: number } }>("services/list", { page, perPage: kSlugPerPage });
    const error = answerError(answer, "Failed to load services");
    if (error) return { slugs, error };
    for (const s of answer.data?.services ?? []) if (s.slug) slugs.add(s.slug);
    if (page >= (answer.data?.pagination?.totalPages ?? 0)) return { slugs, error: null };
  }
}

// "Import services": the reference catalogue by category and type, with the entries of
// the active practitioner's specialty marked and those the clinic has already greyed out;
// the chosen entries, each with its price, are imported at once.
export function ImportServicesModal({ opened, onClose }: { opened: boolean; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const [category, setCategory] = useState<Category>("visite");
  const [type, setType] = useState<string>(kCatalogTypes.visite[0].value);
  const [search, setSearch] = useState("");
  const [typed] = useDebouncedValue(search, 250);
  const [page, setPage] = useState(1);
  const [chosen, setChosen] = useState<Map<string, { entry: CatalogEntry; price: number | "" }>>(new Map());
  const [owned, setOwned] = useState<{ slugs: Set<string>; error: string | null } | null>(null);
  const [specialty, setSpecialty] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);
  useEntityChange("service", () => setRound((n) => n + 1));

  useEffect(() => {
    if (!opened) return;
    setChosen(new Map());
    setProblem(null);
    void api.Get<{ specialty?: string }>("practitioners/active").then((answer) => setSpecialty(answer.status === 200 ? (answer.data?.specialty ?? null) : null));
  }, [opened]);
  useEffect(() => {
    if (!opened) return;
    setOwned(null);
    void clinicSlugs().then(setOwned);
  }, [opened, round]);

  const catalog = useServerList<{ entries?: CatalogEntry[]; total?: number }>(
    () => api.Get("services/catalog", { type, search: typed.trim(), page, perPage: kCatalogPerPage }),
    [type, typed, page],
    "Failed to load the catalogue",
    opened,
  );
  const entries = catalog.data?.entries ?? [];
  const totalPages = Math.ceil((catalog.data?.total ?? 0) / kCatalogPerPage);

  const pickCategory = (value: string) => {
    const c = value as Category;
    setCategory(c);
    setType(kCatalogTypes[c][0].value);
    setPage(1);
  };
  const toggle = (entry: CatalogEntry, on: boolean) =>
    setChosen((m) => {
      const next = new Map(m);
      if (on) next.set(entry.slug, { entry, price: defaultImportPrice(entry) });
      else next.delete(entry.slug);
      return next;
    });
  const setPrice = (slug: string, price: number | "") =>
    setChosen((m) => {
      const at = m.get(slug);
      if (!at) return m;
      return new Map(m).set(slug, { ...at, price });
    });

  const runImport = async () => {
    const picked = [...chosen.values()].map((c) => ({ slug: c.entry.slug, price: c.price }));
    const refused = checkImportPrices(picked);
    setProblem(refused);
    if (refused) return;
    setBusy(true);
    try {
      const answer = await api.Post<{ imported?: number }>("services/import", importBody(picked));
      const error = answerError(answer, "Failed to import services");
      if (error) {
        setProblem(error);
        return;
      }
      notifications.show({ color: "green", message: t("{{count}} services imported", { count: answer.data?.imported ?? 0 }) });
      onClose();
    } finally {
      setBusy(false);
    }
  };

  const priceRange = (e: CatalogEntry) => {
    if (typeof e.priceMin !== "number" || typeof e.priceMax !== "number" || e.priceMin === e.priceMax) return "";
    return `${formatMoney(e.priceMin, i18n.language)} – ${formatMoney(e.priceMax, i18n.language)}`;
  };

  return (
    <Modal opened={opened} onClose={onClose} title={t("Import services")} size="80rem">
      <Stack gap="sm" data-testid="import-services">
        <SegmentedControl value={category} onChange={pickCategory} data={kCategories.map((c) => ({ value: c.value, label: t(c.label) }))} />
        <Group gap="sm">
          <Select
            aria-label={t("Type")}
            data={kCatalogTypes[category].map((v) => ({ value: v.value, label: t(v.label) }))}
            value={type}
            onChange={(v) => {
              if (v) setType(v);
              setPage(1);
            }}
            allowDeselect={false}
            w={260}
            comboboxProps={{ withinPortal: true }}
          />
          <TextInput
            style={{ flex: 1 }}
            placeholder={t("Search the catalogue")}
            aria-label={t("Search the catalogue")}
            value={search}
            onChange={(e) => {
              setSearch(e.currentTarget.value);
              setPage(1);
            }}
          />
        </Group>
        {owned?.error && <Alert color="red">{t(owned.error)}</Alert>}
        <ListState
          loading={catalog.loading || owned === null}
          error={catalog.error}
          empty={entries.length === 0}
          emptyText="No catalogue entry matches this search"
          testId="catalog"
        >
          <ScrollArea.Autosize mah="calc(100vh - 22rem)" type="auto" offsetScrollbars>
            <Table verticalSpacing={4} stickyHeader data-testid="catalog-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th />
                  <Table.Th>{t("Service")}</Table.Th>
                  <Table.Th>{t("Usual price")}</Table.Th>
                  <Table.Th>{t("Your price (DA)")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {entries.map((e) => {
                  const marks = catalogMarks(e, specialty, owned?.slugs ?? new Set());
                  const pick = chosen.get(e.slug);
                  return (
                    <Table.Tr key={e.slug} data-testid="catalog-entry" data-slug={e.slug}>
                      <Table.Td w={40}>
                        <Checkbox
                          aria-label={e.name}
                          checked={!!pick && !marks.alreadyImported}
                          disabled={marks.alreadyImported}
                          onChange={(ev) => toggle(e, ev.currentTarget.checked)}
                        />
                      </Table.Td>
                      <Table.Td>
                        <Text size="sm" fw={500} c={marks.alreadyImported ? "dimmed" : undefined} data-testid="catalog-entry-name">
                          {e.name}
                        </Text>
                        <Group gap={4}>
                          {marks.recommendedFor && (
                            <Badge size="xs" color="teal" variant="light" tt="none" data-testid="catalog-recommended">
                              {t("Recommended for {{specialty}}", { specialty: marks.recommendedFor })}
                            </Badge>
                          )}
                          {marks.alreadyImported && (
                            <Badge size="xs" color="gray" variant="light" tt="none" data-testid="catalog-owned">
                              {t("Already in your catalogue")}
                            </Badge>
                          )}
                        </Group>
                      </Table.Td>
                      <Table.Td>
                        <Text size="sm" dir="ltr" span>
                          {formatMoney(e.priceMedian, i18n.language)}
                        </Text>
                        <Text size="xs" c="dimmed" dir="ltr">
                          {priceRange(e)}
                        </Text>
                      </Table.Td>
                      <Table.Td w={170}>
                        {pick && !marks.alreadyImported && (
                          <NumberField
                            aria-label={t("Price of {{name}}", { name: e.name })}
                            size="xs"
                            value={pick.price}
                            onChange={(v) => setPrice(e.slug, typeof v === "number" ? v : v === "" ? "" : Number(v))}
                            decimals={2}
                            min={0}
                          />
                        )}
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          </ScrollArea.Autosize>
        </ListState>
        {totalPages > 1 && (
          <Group justify="center">
            <Pagination total={totalPages} value={page} onChange={setPage} size="sm" />
          </Group>
        )}
        {problem && (
          <Alert color="red" data-testid="import-error">
            {t(problem)}
          </Alert>
        )}
        <Group justify="space-between">
          <Text size="sm" c="dimmed" data-testid="import-chosen">
            {t("{{count}} chosen", { count: chosen.size })}
          </Text>
          <Group gap="xs">
            <Button variant="default" onClick={onClose}>
              {t("Cancel")}
            </Button>
            <Button onClick={() => void runImport()} loading={busy} disabled={chosen.size === 0}>
              {t("Import the chosen services")}
            </Button>
          </Group>
        </Group>
      </Stack>
    </Modal>
  );
}

import { Alert, Button, Checkbox, Group, Loader, Paper, Select, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import * as bridge from "../../bridge";
import type { PrinterInfo, Station, StationPrintingSettings } from "../../bridge/types";
import { errorText } from "../../lib/stores";
import { checkDevice, completeStation, readStation, saveStation, type DeviceErrors } from "./device";
import { NumberField } from "../../components/NumberField";

type Loaded = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; station: Station };

// The empty printer name: the print dialog asks every time.
const kAskEveryTime = "";

// This computer as a workstation: its name and identifier, printing, and starting with the
// computer.
export function DeviceSection() {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
  const [printersError, setPrintersError] = useState<string | null>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [errors, setErrors] = useState<DeviceErrors>({});
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [testing, setTesting] = useState(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const { machine_id } = await bridge.GetDeviceID();
        const read = await readStation(machine_id);
        if (!live) return;
        setLoaded(read.ok ? { kind: "ready", station: completeStation(machine_id, read.station) } : { kind: "failed", error: read.error });
      } catch (e) {
        if (live) setLoaded({ kind: "failed", error: errorText(e) });
      }
    })();
    bridge.ListPrinters().then(
      (list) => live && setPrinters(list ?? []),
      (e) => live && setPrintersError(errorText(e)),
    );
    bridge.IsAutostartEnabled().then(
      (on) => live && setAutostart(on),
      () => live && setAutostart(false),
    );
    return () => {
      live = false;
    };
  }, []);

  if (loaded.kind === "loading") {
    return (
      <Group data-testid="device-loading">
        <Loader size="sm" />
        <Text>{t("Loading")}</Text>
      </Group>
    );
  }
  if (loaded.kind === "failed") {
    return (
      <Alert color="red" data-testid="device-error">
        <Text dir="auto">{t(loaded.error)}</Text>
      </Alert>
    );
  }

  const station = loaded.station;
  const printing = station.settings.printing;
  const setStation = (s: Station) => setLoaded({ kind: "ready", station: s });
  const setPrinting = (patch: Partial<StationPrintingSettings>) => setStation({ ...station, settings: { printing: { ...printing, ...patch } } });
  // A printer the record names but this computer no longer lists stays choosable.
  const printerNames = [...new Set([...printers.map((p) => p.name), ...(printing.printerName ? [printing.printerName] : [])])];

  const save = async () => {
    const wrong = checkDevice(station);
    setErrors(wrong);
    if (Object.keys(wrong).length > 0) {
      setProblem(null);
      return;
    }
    setBusy(true);
    setProblem(null);
    const saved = await saveStation(station);
    setBusy(false);
    if (saved.ok) {
      setStation({ ...station, name: station.name.trim() });
      notifications.show({ color: "green", message: t("Device settings saved") });
    } else {
      setProblem(saved.error);
    }
  };

  const testPage = async () => {
    if (!printing.printerName) {
      notifications.show({ color: "orange", message: t("Please select a printer first") });
      return;
    }
    setTesting(true);
    try {
      await bridge.TestPrint(printing.printerName);
      notifications.show({ color: "green", message: t("Test page sent to printer") });
    } catch {
      notifications.show({ color: "red", message: t("Failed to test printer") });
    } finally {
      setTesting(false);
    }
  };

  const toggleAutostart = async (on: boolean) => {
    try {
      await (on ? bridge.EnableAutostart() : bridge.DisableAutostart());
      setAutostart(on);
    } catch (e) {
      notifications.show({ color: "red", message: t(errorText(e)) });
    }
  };

  return (
    <Stack gap="md" maw={720} data-testid="device-section">
      <Title order={4}>{t("Device")}</Title>
      <Paper withBorder p="md">
        <Stack gap="sm">
          <TextInput
            label={t("Workstation name")}
            required
            name="stationName"
            value={station.name}
            error={errors.name && t(errors.name)}
            onChange={(e) => setStation({ ...station, name: e.currentTarget.value })}
          />
          <TextInput
            label={t("Device identifier")}
            value={station.uuid}
            readOnly
            dir="ltr"
            description={t("Derived from this computer and cannot be edited.")}
            data-testid="device-id"
          />
          <Checkbox
            label={t("Primary workstation")}
            checked={station.isPrimary}
            onChange={(e) => setStation({ ...station, isPrimary: e.currentTarget.checked })}
          />
          <Switch
            label={t("Start with the computer")}
            checked={autostart === true}
            disabled={autostart === null}
            onChange={(e) => void toggleAutostart(e.currentTarget.checked)}
            data-testid="device-autostart"
          />
        </Stack>
      </Paper>
      <Paper withBorder p="md">
        <Stack gap="sm">
          <Title order={5}>{t("Printing")}</Title>
          <Group grow align="flex-end">
            <Select
              label={t("Printer")}
              data={[{ value: kAskEveryTime, label: t("Ask every time") }, ...printerNames.map((name) => ({ value: name, label: name }))]}
              value={printing.printerName}
              allowDeselect={false}
              onChange={(v) => setPrinting({ printerName: v ?? kAskEveryTime })}
              error={
                printersError &&
                (printersError.startsWith("failed to list printers") ? (
                  // The system's own words stay below, for whoever sets the printers up.
                  <>
                    {t("No printer service on this computer")}
                    <Text size="xs" c="dimmed" dir="ltr" data-testid="device-printers-detail">
                      {printersError}
                    </Text>
                  </>
                ) : (
                  t(printersError)
                ))
              }
              data-testid="device-printer"
            />
            <Button variant="default" loading={testing} onClick={() => void testPage()} data-testid="device-test-page">
              {t("Print a test page")}
            </Button>
          </Group>
          <Group grow align="flex-start">
            <Select
              label={t("Paper size")}
              data={["A4", "A5"]}
              value={printing.paperSize}
              allowDeselect={false}
              onChange={(v) => setPrinting({ paperSize: v === "A5" ? "A5" : "A4" })}
              data-testid="device-paper"
            />
            <NumberField
              label={t("Copies")}
              value={printing.copies}
              decimals={0}
              min={1}
              max={5}
              error={errors.copies && t(errors.copies)}
              onChange={(v) => setPrinting({ copies: typeof v === "number" ? v : Number.NaN })}
              data-testid="device-copies"
            />
          </Group>
          <Checkbox
            label={t("Print prescriptions automatically")}
            checked={printing.printPrescriptionAutomatically}
            onChange={(e) => setPrinting({ printPrescriptionAutomatically: e.currentTarget.checked })}
          />
          <Checkbox
            label={t("Include the clinic header")}
            checked={printing.includeClinicHeader}
            onChange={(e) => setPrinting({ includeClinicHeader: e.currentTarget.checked })}
          />
          <Checkbox
            label={t("Include a signature area")}
            checked={printing.includeSignatureArea}
            onChange={(e) => setPrinting({ includeSignatureArea: e.currentTarget.checked })}
          />
        </Stack>
      </Paper>
      {problem && (
        <Alert color="red" data-testid="device-problem">
          <Text dir="auto">{t(problem)}</Text>
        </Alert>
      )}
      <Group justify="flex-end">
        <Button onClick={() => void save()} loading={busy} data-testid="device-save">
          {t("Save")}
        </Button>
      </Group>
    </Stack>
  );
}

import {
  Alert,
  Box,
  Button,
  Checkbox,
  ColorInput,
  Group,
  Paper,
  SegmentedControl,
  Select,
  Stack,
  Switch,
  Table,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../api/client";
import { ImageField } from "../../components/ImageField";
import { answerError, ListState } from "../../components/ListState";
import { imageCache } from "../../images/cache";
import { entityKey } from "../../live/entities";
import { useEntityChange } from "../../live/events";
import { servedFonts } from "../../print/fonts";
import { kLayoutFieldKeys, type Clinic, type LayoutFieldKey, type PrescriptionLayout } from "../../print/records";
import { queryClient } from "../../state/queryClient";
import {
  checkDesign,
  designOf,
  kDefaultAccent,
  kFieldLabels,
  kModes,
  kSheet,
  kStyles,
  layoutOf,
  moveField,
  samplePrescription,
  type Design,
  type FieldErrors,
  type PractitionerChoice,
} from "./model";
import { PractitionerSelect, usePractitioners } from "./PrintSettingsPanel";
import { NumberField } from "../../components/NumberField";

// A design's content, the same for the layout sent and the server's record of it.
function designPrint(layout: PrescriptionLayout): string {
  return JSON.stringify(layoutOf(designOf(layout, layout.practitionerUuid)));
}

// Pixels per millimetre of the placing sheet.
const kScale = 2.4;

// Keeps the designs read here in the window's list of print designs, one per practitioner,
// where the live channel also files the other stations' saves.
function fileDesign(layout: PrescriptionLayout): void {
  const key = entityKey("prescriptionTemplates");
  const rows = (queryClient.getQueryData<PrescriptionLayout[]>(key) ?? []).filter((r) => r.practitionerUuid !== layout.practitionerUuid);
  queryClient.setQueryData(key, [...rows, layout]);
}

export function DesignTab() {
  const { t } = useTranslation();
  const practitioners = usePractitioners();
  const [chosen, setChosen] = useState<string | null>(null);
  const [design, setDesign] = useState<Design | null>(null);
  const [dirty, setDirty] = useState(false);
  const [state, setState] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  const [errors, setErrors] = useState<FieldErrors>({});
  const [refusal, setRefusal] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [clinic, setClinic] = useState<Clinic | null>(null);

  useEffect(() => {
    if (!chosen && practitioners.rows.length) setChosen(practitioners.rows[0].uuid);
  }, [practitioners.rows, chosen]);

  useEffect(() => {
    void api.Get<Clinic>("business/details").then((a) => setClinic(a.status === 200 && a.data ? a.data : null));
  }, []);

  useEffect(() => {
    if (!chosen) return;
    let live = true;
    setState({ loading: true, error: null });
    setErrors({});
    setRefusal(null);
    void api.Get<PrescriptionLayout>(`prescription-templates/${encodeURIComponent(chosen)}`).then((answer) => {
      if (!live) return;
      const error = answerError(answer, "Failed to load the prescription template");
      setState({ loading: false, error });
      if (!error && answer.data) fileDesign(answer.data);
      setDesign(error ? null : designOf(answer.data, chosen));
      setDirty(false);
    });
    return () => {
      live = false;
    };
  }, [chosen]);

  // The server tells every window of a save, this one's too, and that echo may arrive
  // before the save's own answer: a design that is one this window sent is its own save.
  const ownSaves = useRef<string[]>([]);

  // Another station saved a design: this practitioner's is taken unless it has unsaved
  // changes here; any other practitioner's leaves the editor alone.
  useEntityChange("prescription_template", (_op, data) => {
    if (!chosen || data.practitionerUuid !== chosen) return;
    const own = ownSaves.current.indexOf(designPrint(data as unknown as PrescriptionLayout));
    if (own >= 0) {
      ownSaves.current.splice(own, 1);
      return;
    }
    if (dirty) {
      notifications.show({ color: "orange", message: t("This design was changed on another station") });
      return;
    }
    setDesign(designOf(data as unknown as PrescriptionLayout, chosen));
  });

  const change = (next: Design) => {
    setDesign(next);
    setDirty(true);
  };

  const save = async () => {
    if (!design) return;
    const found = checkDesign(design);
    setErrors(found);
    setRefusal(null);
    if (Object.keys(found).length) return;
    setSaving(true);
    const sent = layoutOf(design);
    ownSaves.current = [...ownSaves.current.slice(-4), designPrint(sent)];
    const answer = await api.Post<PrescriptionLayout>("prescription-templates/upsert", sent);
    setSaving(false);
    const error = answerError(answer, "Failed to save the prescription template");
    if (error) {
      setRefusal(error);
      return;
    }
    if (answer.data) {
      fileDesign(answer.data);
      setDesign(designOf(answer.data, design.practitionerUuid));
    }
    setDirty(false);
    notifications.show({ color: "green", message: t("Prescription design saved") });
  };

  const practitioner = practitioners.rows.find((p) => p.uuid === chosen);

  return (
    <Stack gap="md" data-testid="design-tab">
      <ListState
        loading={practitioners.loading}
        error={practitioners.error}
        empty={practitioners.rows.length === 0}
        emptyText="No doctors yet"
        testId="design-practitioners"
      >
        <Group align="flex-end" justify="space-between">
          <PractitionerSelect
            practitioners={practitioners.rows}
            value={chosen}
            onChange={setChosen}
            testId="design-practitioner"
            error={errors.practitionerUuid}
          />
          <Button onClick={() => void save()} loading={saving} disabled={!design} data-testid="design-save">
            {t("Save design")}
          </Button>
        </Group>
        {refusal && (
          <Alert color="red" data-testid="design-refusal">
            {t(refusal)}
          </Alert>
        )}
        <ListState loading={state.loading} error={state.error} empty={!design} emptyText="Choose a practitioner" testId="design">
          {design && <DesignEditor design={design} errors={errors} onChange={change} practitioner={practitioner} clinic={clinic} />}
        </ListState>
      </ListState>
    </Stack>
  );
}

function DesignEditor({
  design,
  errors,
  onChange,
  practitioner,
  clinic,
}: {
  design: Design;
  errors: FieldErrors;
  onChange: (d: Design) => void;
  practitioner?: PractitionerChoice;
  clinic: Clinic | null;
}) {
  const { t } = useTranslation();
  const overlay = design.mode === "overlay";
  const setField = (key: LayoutFieldKey, patch: Partial<Design["fields"][LayoutFieldKey]>) =>
    onChange({ ...design, fields: { ...design.fields, [key]: { ...design.fields[key], ...patch } } });

  return (
    <Stack gap="md" data-testid="design-editor">
      <Group align="flex-start" gap="lg">
        <Stack gap="xs">
          <Text size="sm" fw={500}>
            {t("Printing mode")}
          </Text>
          <SegmentedControl
            value={design.mode}
            onChange={(mode) => onChange({ ...design, mode })}
            data={kModes.map((m) => ({ value: m.value, label: t(m.label) }))}
            data-testid="design-mode"
          />
          <Text size="xs" c="dimmed" maw={360}>
            {t(overlay ? "Each item is printed at its own place on the clinic's own pad." : "The complete design is printed on blank A5 paper.")}
          </Text>
        </Stack>
        {!overlay && (
          <Select
            label={t("Style")}
            data={kStyles.map((s) => ({ value: s.value, label: t(s.label) }))}
            value={design.templateId}
            onChange={(v) => onChange({ ...design, templateId: v ?? "classic" })}
            allowDeselect={false}
            error={errors.templateId && t(errors.templateId)}
            w={200}
            data-testid="design-style"
          />
        )}
        {!overlay && (
          <ColorInput
            label={t("Accent colour")}
            format="hex"
            placeholder={kDefaultAccent}
            value={design.accentColor}
            onChange={(accentColor) => onChange({ ...design, accentColor })}
            error={errors.accentColor && t(errors.accentColor)}
            w={200}
            dir="ltr"
            data-testid="design-accent"
          />
        )}
        <Stack gap="xs" pt={4}>
          <Switch
            label={t("Grayscale")}
            checked={design.grayscale}
            onChange={(e) => onChange({ ...design, grayscale: e.currentTarget.checked })}
            data-testid="design-grayscale"
          />
          <Switch
            label={t("Show a watermark")}
            checked={design.watermark.visible}
            onChange={(e) => onChange({ ...design, watermark: { ...design.watermark, visible: e.currentTarget.checked } })}
            data-testid="design-watermark"
          />
          <TextInput
            label={t("Watermark text")}
            value={design.watermark.text}
            onChange={(e) => onChange({ ...design, watermark: { ...design.watermark, text: e.currentTarget.value } })}
            w={220}
            data-testid="design-watermark-text"
          />
        </Stack>
      </Group>
      {overlay && (
        <Group align="flex-start">
          <ImageField
            label="Photo of the clinic's paper"
            filename={design.referenceImageFilename || null}
            onUploaded={(image) => onChange({ ...design, referenceImageUuid: image.uuid, referenceImageFilename: image.filename })}
            testId="design-reference"
          />
          <Text size="xs" c="dimmed" maw={320}>
            {t("The photo only helps to place the items over the paper; it is never printed.")}
          </Text>
        </Group>
      )}
      <Group align="flex-start" gap="lg" wrap="nowrap">
        <Stack gap={4}>
          <Title order={6}>{t("Placement")}</Title>
          <PlacingSheet design={design} onChange={onChange} />
        </Stack>
        <Stack gap={4}>
          <Title order={6}>{t("Preview")}</Title>
          <Preview design={design} practitioner={practitioner} clinic={clinic} />
        </Stack>
      </Group>
      <Table withTableBorder verticalSpacing={4} data-testid="design-fields" maw={640}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("Item")}</Table.Th>
            <Table.Th>{t("Shown")}</Table.Th>
            <Table.Th>{t("x (mm)")}</Table.Th>
            <Table.Th>{t("y (mm)")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {kLayoutFieldKeys.map((key) => {
            const f = design.fields[key];
            return (
              <Table.Tr key={key} data-testid={`design-field-${key}`}>
                <Table.Td>
                  <Text size="sm">{t(kFieldLabels[key])}</Text>
                  {errors[key] && (
                    <Text size="xs" c="red">
                      {t(errors[key]!)}
                    </Text>
                  )}
                </Table.Td>
                <Table.Td>
                  <Checkbox
                    checked={f.visible}
                    onChange={(e) => setField(key, { visible: e.currentTarget.checked })}
                    aria-label={t("Show {{item}}", { item: t(kFieldLabels[key]) })}
                    data-testid="field-visible"
                  />
                </Table.Td>
                <Table.Td>
                  <NumberField
                    size="xs"
                    w={90}
                    min={0}
                    max={kSheet.width}
                    decimals={1}
                    showBounds={false}
                    value={f.x}
                    onChange={(v) => setField(key, { x: typeof v === "number" ? v : Number.NaN })}
                    aria-label={t("x (mm)")}
                    data-testid="field-x"
                  />
                </Table.Td>
                <Table.Td>
                  <NumberField
                    size="xs"
                    w={90}
                    min={0}
                    max={kSheet.height}
                    decimals={1}
                    showBounds={false}
                    value={f.y}
                    onChange={(v) => setField(key, { y: typeof v === "number" ? v : Number.NaN })}
                    aria-label={t("y (mm)")}
                    data-testid="field-y"
                  />
                </Table.Td>
              </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
    </Stack>
  );
}

// The A5 sheet at scale: in overlay mode the photo of the clinic's paper lies behind it;
// each shown item is a label that the mouse drags to its place.
function PlacingSheet({ design, onChange }: { design: Design; onChange: (d: Design) => void }) {
  const { t } = useTranslation();
  const [photo, setPhoto] = useState<string | null>(null);
  const drag = useRef<{ key: LayoutFieldKey; startX: number; startY: number; fromX: number; fromY: number } | null>(null);
  const latest = useRef(design);
  latest.current = design;
  const filename = design.mode === "overlay" ? design.referenceImageFilename : "";

  useEffect(() => {
    let live = true;
    setPhoto(null);
    if (!filename) return;
    void imageCache()
      .imageURL(filename)
      .then((u) => {
        if (live) setPhoto(u);
      });
    return () => {
      live = false;
    };
  }, [filename]);

  const down = (key: LayoutFieldKey) => (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const f = latest.current.fields[key];
    drag.current = { key, startX: e.clientX, startY: e.clientY, fromX: f.x, fromY: f.y };
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    onChange(moveField(latest.current, d.key, d.fromX + (e.clientX - d.startX) / kScale, d.fromY + (e.clientY - d.startY) / kScale));
  };
  const up = () => {
    drag.current = null;
  };

  return (
    <Paper
      withBorder
      shadow="xs"
      dir="ltr"
      data-testid="design-sheet"
      style={{
        position: "relative",
        width: kSheet.width * kScale,
        height: kSheet.height * kScale,
        overflow: "hidden",
        background: "#fff",
        touchAction: "none",
      }}
      onPointerMove={move}
      onPointerUp={up}
      onPointerLeave={up}
    >
      {photo && (
        <img
          src={photo}
          alt={t("Photo of the clinic's paper")}
          data-testid="design-sheet-photo"
          style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "fill", opacity: 0.55, pointerEvents: "none" }}
        />
      )}
      {kLayoutFieldKeys
        .filter((key) => design.fields[key].visible)
        .map((key) => {
          const f = design.fields[key];
          return (
            <Box
              key={key}
              data-testid={`sheet-field-${key}`}
              onPointerDown={down(key)}
              style={{
                position: "absolute",
                left: f.x * kScale,
                // The position is the text's baseline.
                top: f.y * kScale - 12,
                fontSize: 10,
                lineHeight: "12px",
                padding: "0 3px",
                whiteSpace: "nowrap",
                cursor: "grab",
                userSelect: "none",
                background: "rgba(23, 103, 115, 0.12)",
                border: "1px dashed rgba(23, 103, 115, 0.7)",
                borderRadius: 2,
                color: "#0b3d45",
              }}
            >
              {t(kFieldLabels[key])}
            </Box>
          );
        })}
    </Paper>
  );
}

// The printed sheet as the print module draws it with sample data, redrawn shortly after
// each change.
function Preview({ design, practitioner, clinic }: { design: Design; practitioner?: PractitionerChoice; clinic: Clinic | null }) {
  const { t } = useTranslation();
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const layout = JSON.stringify(layoutOf(design));

  useEffect(() => {
    let live = true;
    let made: string | null = null;
    const timer = window.setTimeout(() => {
      void (async () => {
        try {
          const { renderPDF } = await import("../../print/render");
          const bytes = await renderPDF(
            { kind: "prescription", prescription: samplePrescription(practitioner), layout: JSON.parse(layout) as PrescriptionLayout, clinic },
            servedFonts,
          );
          if (!live) return;
          made = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
          setUrl(made);
          setError(null);
        } catch (e) {
          if (live) setError(e instanceof Error ? e.message : String(e));
        }
      })();
    }, 300);
    return () => {
      live = false;
      window.clearTimeout(timer);
      if (made) URL.revokeObjectURL(made);
    };
  }, [layout, practitioner, clinic]);

  if (error) {
    return (
      <Alert color="red" data-testid="design-preview-error" w={kSheet.width * kScale}>
        {t(error)}
      </Alert>
    );
  }
  const size = { width: kSheet.width * kScale + 40, height: kSheet.height * kScale };
  // No frame until the first drawing exists: a frame without a document would load the
  // window's own page inside itself.
  if (!url) return <Box data-testid="design-preview" data-ready="false" style={{ ...size, border: "1px solid #ddd", background: "#f4f4f4" }} />;
  // A window without a PDF viewer would hand the drawing to the download folder instead.
  if (typeof navigator !== "undefined" && navigator.pdfViewerEnabled === false) {
    return (
      <Stack data-testid="design-preview" data-ready="true" justify="center" align="center" style={{ ...size, border: "1px solid #ddd", background: "#f4f4f4" }}>
        <Text size="sm" c="dimmed" ta="center" maw={280}>
          {t("This window cannot show PDF files; the saved design prints as drawn.")}
        </Text>
        <Button component="a" href={url} download="apercu-ordonnance.pdf" variant="light" size="xs">
          {t("Save as PDF")}
        </Button>
      </Stack>
    );
  }
  return (
    <object
      key={url}
      data={`${url}#toolbar=0&navpanes=0&view=Fit`}
      type="application/pdf"
      aria-label={t("Preview")}
      data-testid="design-preview"
      data-ready="true"
      style={{ ...size, border: "1px solid #ddd", background: "#f4f4f4" }}
    />
  );
}

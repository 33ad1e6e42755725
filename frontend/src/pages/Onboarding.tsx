import {
  type ComboboxItem,
  type OptionsFilter,
  Alert,
  Button,
  Center,
  Checkbox,
  Group,
  Paper,
  PasswordInput,
  Radio,
  Select,
  Stack,
  Stepper,
  Switch,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router-dom";
import { api } from "../api/client";
import { connectAsServer, discoverAndPair, type ConnectResult } from "../api/connect";
import * as bridge from "../bridge";
import type { BusinessDetails, CloudAccountCheck, PrinterInfo, Station } from "../bridge/types";
import { kWilayas } from "../data/wilayas";
import { credentialsPresent, saveCredentials } from "../lib/credentials";
import { fieldOfMessage, matchesAll, withoutSpaces } from "../lib/forms";
import { kOnboardingSteps, resumeStep } from "../lib/setup";
import { errorText, secretValue, storageValue } from "../lib/stores";
import { sessionStore } from "../state/session";
import { defaultStation, stationStore } from "../state/station";
import { NumberField } from "../components/NumberField";
import { RestoreDialog, type RestoreSource } from "../components/RestoreDialog";
import { CloudRestoreDialog } from "../components/CloudRestoreDialog";
import { localMethodAvailable } from "../lib/backupChannel";

const ignore = () => undefined;

// The refusal of one field, shown under it; the banner below the form says it too.
type FieldErrors = Partial<Record<string, string>>;

// Station set-up: Device, Administrator, Clinic, Workstation, Complete.
export function OnboardingPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const credentialsOnly = (location.state as { credentialsOnly?: boolean } | null)?.credentialsOnly === true;
  const [step, setStep] = useState<number | null>(null);

  useEffect(() => {
    bridge.WindowSetSize(1280, 720).catch(ignore);
    void (async () => {
      setStep(resumeStep(await storageValue("onboarding_step"), false));
    })();
  }, []);

  const goTo = async (next: number) => {
    await bridge.SetStorage("onboarding_step", next);
    setStep(next);
  };
  // Back to the step before; the administrator step is passed over when this set-up made the
  // administrator already (it would only skip forward again).
  const goBack = async (from: number) => {
    const previous = from - 1 === 1 && (await storageValue("hasAdmin")) === true ? 0 : from - 1;
    await goTo(previous);
  };

  if (credentialsOnly) {
    return (
      <Center h="100%">
        <Paper w={560} p="xl" withBorder>
          <CredentialsForm
            onSaved={(check) => {
              notifications.show({ color: check.verdict === "accepted" ? "green" : "yellow", message: accountCheckText(check, t) });
              navigate("/", { replace: true });
            }}
          />
        </Paper>
      </Center>
    );
  }
  if (step === null) return null;

  return (
    <Center mih="100%" py="sm">
      {/* Wide enough for the five steps on one row in French, the longest labels. */}
      <Paper w={900} maw="calc(100vw - 32px)" p="lg" withBorder data-testid={`onboarding-step-${step}`}>
        <Stepper active={step} size="sm" mb="md" allowNextStepsSelect={false} wrap={false}>
          {kOnboardingSteps.map((label) => (
            <Stepper.Step key={label} label={t(label)} />
          ))}
        </Stepper>
        {step === 0 && (
          <DeviceStep
            onServer={() => goTo(1)}
            onWorkstation={async () => {
              await bridge.SetStorage("onboarding_completed", true);
              await bridge.DeleteStorage("onboarding_step");
              navigate("/auth/login", { replace: true });
            }}
          />
        )}
        {step === 1 && <AdministratorStep onDone={() => goTo(2)} onBack={() => goBack(1)} />}
        {step === 2 && <ClinicStep onDone={() => goTo(3)} onBack={() => goBack(2)} />}
        {step === 3 && (
          <WorkstationStep
            onBack={() => goBack(3)}
            onDone={async () => {
              await bridge.SetStorage("onboarding_step", 4);
              await bridge.SetStorage("onboarding_completed", true);
              await bridge.DeleteStorage("restored_from_backup").catch(ignore);
              setStep(4);
            }}
          />
        )}
        {step === 4 && (
          <Stack align="center">
            <Title order={3}>{t("The station is set up.")}</Title>
            <Group>
              <BackButton onBack={() => goBack(4)} />
              <Button
                onClick={async () => {
                  await bridge.SetStorage("onboarding_completed", true);
                  await bridge.DeleteStorage("onboarding_step");
                  navigate("/auth/login", { replace: true });
                }}
              >
                {t("Go to login")}
              </Button>
            </Group>
          </Stack>
        )}
      </Paper>
    </Center>
  );
}

function BackButton({ onBack }: { onBack: () => Promise<void> }) {
  const { t } = useTranslation();
  return (
    <Button variant="default" onClick={() => void onBack()} data-testid="onboarding-back">
      {t("Back")}
    </Button>
  );
}

// `values` are interface texts themselves, translated as the text is.
function Problem({ text, values }: { text: string | null; values?: Record<string, string> }) {
  const { t } = useTranslation();
  if (!text) return null;
  const shown = values && Object.fromEntries(Object.entries(values).map(([k, v]) => [k, t(v)]));
  return (
    <Alert color="red" data-testid="step-error">
      {t(text, shown)}
    </Alert>
  );
}

// The clinic account's id and API key. A stored key can be kept by leaving the field
// empty; the key itself is never shown again. The cloud service is asked first: what it
// refuses is not kept; when it cannot be asked (no network yet, no cloud service) the
// credentials are kept and the step says they were not checked, since pairing the
// clinic's computers needs them and does not need the cloud.
function CredentialsForm({ onSaved }: { onSaved: (check: CloudAccountCheck) => void }) {
  const { t } = useTranslation();
  const [accountId, setAccountId] = useState("");
  const [apiKey, setApiKey] = useState("");
  const [haveKey, setHaveKey] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // The cloud service's refusal, in its own words.
  const [refusal, setRefusal] = useState<string | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void (async () => {
      // What was typed before the stored id came back stays: the read is slow on a busy
      // computer, and an empty answer would clear the field.
      const stored = (await secretValue("account_id")) ?? "";
      setAccountId((typed) => typed || stored);
      setHaveKey(!!(await secretValue("api_key")));
    })();
  }, []);

  const submit = async () => {
    const id = accountId.trim();
    const key = apiKey.trim();
    const missing: FieldErrors = {};
    if (!id) missing.accountId = "Please enter the account ID.";
    if (!key && !haveKey) missing.apiKey = "Please enter the API key.";
    setErrors(missing);
    setRefusal(null);
    if (Object.keys(missing).length > 0) {
      setProblem("Please enter the account ID and API key.");
      return;
    }
    setProblem(null);
    setBusy(true);
    try {
      const kept = key || ((await secretValue("api_key")) ?? "");
      const check = await bridge.CheckCloudAccount(id, kept);
      if (check.verdict === "refused") {
        setRefusal(check.error);
        return;
      }
      await saveCredentials(id, kept);
      onSaved(check);
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Stack>
      <Title order={3}>{t("Clinic account")}</Title>
      <Text size="sm">{t("Enter the account ID and API key of the clinic's account.")}</Text>
      <Text size="sm" c="dimmed">
        {t("Both come with the clinic's subscription: they are in the subscription's welcome message, and whoever manages the subscription can give them again.")}
      </Text>
      <Text size="sm" c="dimmed" data-testid="account-not-skippable">
        {t("This step cannot be skipped, even without cloud sync: the clinic's computers prove to each other with this account that they belong to the same clinic. A clinic without an account gets one with its subscription.")}
      </Text>
      <TextInput
        label={t("Account ID")}
        value={accountId}
        onChange={(e) => setAccountId(e.currentTarget.value)}
        name="account_id"
        error={errors.accountId && t(errors.accountId)}
      />
      <PasswordInput
        label={t("API key")}
        error={errors.apiKey && t(errors.apiKey)}
        aria-invalid={!!errors.apiKey}
        value={apiKey}
        placeholder={haveKey ? "••••••••" : undefined}
        onChange={(e) => setApiKey(e.currentTarget.value)}
        name="api_key"
        autoComplete="off"
      />
      <Problem text={problem} />
      {refusal !== null && <Problem text="The cloud service refused this account: {{reason}}" values={{ reason: refusal }} />}
      <Group justify="flex-end">
        <Button onClick={submit} loading={busy}>
          {t("Continue")}
        </Button>
      </Group>
    </Stack>
  );
}

function accountCheckText(check: CloudAccountCheck, t: (k: string, o?: Record<string, string>) => string): string {
  if (check.verdict === "accepted") return t("The cloud service accepted this account.");
  return t("The account could not be checked now: {{reason}}. It is kept, and used once the cloud service can be reached.", {
    reason: t(check.error),
  });
}

function connectFailureText(result: Exclude<ConnectResult, { ok: true }>, t: (k: string, o?: Record<string, string>) => string) {
  switch (result.kind) {
    case "server-start":
      return t("Could not start the local server");
    case "no-server":
      return t("Could not find a clinic server on the network");
    case "version-mismatch":
      return `${t("App versions don't match")}: ${t("This station runs version {{local}}; the clinic server runs version {{server}}.", {
        local: result.local,
        server: result.server,
      })}`;
    case "pairing":
      return `${t("Couldn't verify this device")}: ${result.reason}`;
    default:
      return t(result.reason);
  }
}

// The cloud copy brings the clinic's administrator back with the staff accounts, and a
// second first administrator is refused: the set-up then passes over its administrator
// step, as it does when it made one itself. The clinic's details are not in the copy, so
// the clinic step stays.
async function passAdministratorWhenRestored(): Promise<void> {
  const admin = await bridge.CheckAdminSetup();
  if (admin?.success && admin.data) await bridge.SetStorage("hasAdmin", true);
}

function DeviceStep({ onServer, onWorkstation }: { onServer: () => Promise<void>; onWorkstation: () => Promise<void> }) {
  const { t } = useTranslation();
  const [haveCredentials, setHaveCredentials] = useState<boolean | null>(null);
  // What the cloud service said of the credentials just entered.
  const [accountCheck, setAccountCheck] = useState<CloudAccountCheck | null>(null);
  const [role, setRole] = useState<"server" | "client">("server");
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [restoring, setRestoring] = useState<RestoreSource | null>(null);
  const [cloudOpen, setCloudOpen] = useState(false);
  // Set-up opened again on a station that was set up ("Change Setup Mode"): its data is in
  // use, and the cloud restore's confirmation says what that means.
  const [stationInUse, setStationInUse] = useState(false);
  const canRecoverFile = localMethodAvailable("PickAndRecoverBackupFile");
  const canRestoreCloud = localMethodAvailable("RestoreFromCloud") && localMethodAvailable("CheckCloudRestoreAvailable");

  useEffect(() => {
    void (async () => {
      if ((await secretValue("server_mode")) === "client") setRole("client");
      setStationInUse((await storageValue("onboarding_completed")) === true);
      setHaveCredentials(await credentialsPresent());
    })();
  }, []);

  if (haveCredentials === null) return null;
  if (!haveCredentials) {
    return (
      <CredentialsForm
        onSaved={(check) => {
          setAccountCheck(check);
          setHaveCredentials(true);
        }}
      />
    );
  }

  const go = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await bridge.SetSecret("server_mode", role);
      const result = role === "server" ? await connectAsServer() : await discoverAndPair();
      if (!result.ok) {
        setProblem(connectFailureText(result, t));
        return;
      }
      if (role === "server") await onServer();
      else await onWorkstation();
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Stack>
      {accountCheck && (
        <Alert color={accountCheck.verdict === "accepted" ? "green" : "yellow"} data-testid="account-check">
          {accountCheckText(accountCheck, t)}
        </Alert>
      )}
      <Radio.Group value={role} onChange={(v) => setRole(v === "client" ? "client" : "server")}>
        <Stack>
          <Radio value="server" label={t("Main clinic computer")} description={t("This computer runs the clinic server and keeps the clinic's records.")} />
          <Radio value="client" label={t("Additional workstation")} description={t("This computer connects to the main clinic computer on the network.")} />
        </Stack>
      </Radio.Group>
      {role === "server" && (canRecoverFile || canRestoreCloud) && (
        <Paper withBorder p="sm" data-testid="setup-restore">
          <Group justify="space-between" gap="sm">
            <Text size="sm">{t("Restore existing data first: the clinic's records come back onto this computer.")}</Text>
            <Group gap="sm">
              {canRestoreCloud && (
                <Button variant="default" onClick={() => setCloudOpen(true)} data-testid="setup-restore-cloud">
                  {t("Restore from cloud")}
                </Button>
              )}
              {canRecoverFile && (
                <Button variant="default" onClick={() => setRestoring({ from: "file" })} data-testid="setup-restore-file">
                  {t("Restore a backup file")}
                </Button>
              )}
            </Group>
          </Group>
        </Paper>
      )}
      <CloudRestoreDialog opened={cloudOpen} inUse={stationInUse} onClose={() => setCloudOpen(false)} onRestored={passAdministratorWhenRestored} />
      <RestoreDialog
        source={restoring}
        onClose={() => setRestoring(null)}
        setup={{
          // A restart comes back to the set-up at its workstation step, as the server.
          before: async () => {
            await bridge.SetStorage("restored_from_backup", true);
            await bridge.SetSecret("server_mode", "server");
          },
          undo: () => bridge.DeleteStorage("restored_from_backup").catch(ignore),
        }}
      />
      <Problem text={problem} />
      <Group justify="space-between">
        <Button variant="subtle" onClick={() => setHaveCredentials(false)}>
          {t("Clinic account")}
        </Button>
        <Button onClick={go} loading={busy}>
          {t("Continue")}
        </Button>
      </Group>
    </Stack>
  );
}

function AdministratorStep({ onDone, onBack }: { onDone: () => Promise<void>; onBack: () => Promise<void> }) {
  const { t } = useTranslation();
  const [f, setF] = useState({ fullName: "", username: "", password: "", phoneNumber: "", email: "" });
  const [p, setP] = useState({ fullName: "", specialty: "", title: "", ordreNumber: "" });
  const [problem, setProblem] = useState<string | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  // This set-up made the administrator already (the window was reopened after it).
  useEffect(() => {
    void (async () => {
      if ((await storageValue("hasAdmin")) === true) await onDone();
    })();
  }, []);

  const submit = async () => {
    const missing: FieldErrors = {};
    if (!f.fullName.trim()) missing.fullName = "Full name is required";
    if (f.username.trim().length < 3) missing.username = "Username must be at least 3 characters";
    if (!f.password) missing.password = "Password is required";
    if (Object.keys(missing).length > 0) {
      setErrors(missing);
      setProblem("Please complete the required administrator fields.");
      return;
    }
    if (f.password.length < 8) {
      setErrors({ password: "Password must be at least 8 characters" });
      setProblem("Password must be at least 8 characters");
      return;
    }
    const phone = withoutSpaces(f.phoneNumber);
    setErrors({});
    setBusy(true);
    setProblem(null);
    try {
      const answer = await bridge.CreateFirstAdmin({
        fullName: f.fullName.trim(),
        // Logins send the name lower-cased, so the account is saved the same way.
        username: f.username.trim().toLowerCase(),
        password: f.password,
        ...(phone ? { phoneNumber: phone } : {}),
        ...(f.email.trim() ? { email: f.email.trim() } : {}),
      });
      if (!answer?.success || !answer.data?.admin) {
        const message = answer?.message || "Please complete the required administrator fields.";
        const key = fieldOfMessage(message, kAdministratorFields);
        setErrors(key ? { [key]: message } : {});
        setProblem(message);
        return;
      }
      const admin = answer.data.admin;
      await bridge.SetSecret("accessToken", answer.data.accessToken);
      await bridge.SetStorage("hasAdmin", true);
      sessionStore.set({
        authenticated: true,
        sessionExpired: false,
        user: {
          id: admin.id,
          uuid: admin.uuid,
          username: admin.username,
          employeeNumber: admin.employeeNumber,
          fullName: admin.fullName,
          phoneNumber: admin.phoneNumber,
          email: admin.email,
          role: admin.role,
          isActive: admin.isActive,
          createdAt: admin.createdAt,
          updatedAt: admin.updatedAt,
        },
      });
      const practitioner: Record<string, string> = { fullName: p.fullName.trim() || admin.fullName, employeeUuid: admin.uuid };
      for (const k of ["specialty", "title", "ordreNumber"] as const) if (p[k].trim()) practitioner[k] = p[k].trim();
      const saved = await api.Post("practitioners/upsert", practitioner);
      if (saved.status !== 200) notifications.show({ color: "orange", message: t(saved.error || saved.message || "Network request failed") });
      await onDone();
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const field = (key: keyof typeof f) => ({
    value: f[key],
    name: key,
    error: errors[key] && t(errors[key]!),
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => setF({ ...f, [key]: e.currentTarget.value }),
  });
  const pfield = (key: keyof typeof p) => ({
    value: p[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => setP({ ...p, [key]: e.currentTarget.value }),
  });

  return (
    <Stack>
      <Group grow align="flex-start">
        <TextInput label={t("Full name")} required {...field("fullName")} />
        <TextInput label={t("Username")} required {...field("username")} />
      </Group>
      <Group grow align="flex-start">
        <PasswordInput
          label={t("Password")}
          description={t("At least 8 characters")}
          required
          aria-invalid={!!errors.password}
          {...field("password")}
        />
        <TextInput label={t("Phone number")} {...field("phoneNumber")} />
        <TextInput label={t("Email")} {...field("email")} />
      </Group>
      <Title order={5}>{t("Practitioner profile")}</Title>
      <Group grow>
        <TextInput label={t("Practitioner name")} placeholder={f.fullName} {...pfield("fullName")} />
        <TextInput label={t("Specialty")} {...pfield("specialty")} />
      </Group>
      <Group grow>
        <TextInput label={t("Title")} {...pfield("title")} />
        <TextInput label={t("Order number")} {...pfield("ordreNumber")} />
      </Group>
      <Problem text={problem} />
      <Group justify="space-between">
        <BackButton onBack={onBack} />
        <Button onClick={submit} loading={busy}>
          {t("Continue")}
        </Button>
      </Group>
    </Stack>
  );
}

// The fields a server refusal can name, by the words its message starts with.
const kAdministratorFields = {
  fullName: ["Full name"],
  username: ["Username", "This username"],
  password: ["Password"],
  phoneNumber: ["Phone number", "Invalid phone"],
  email: ["Email", "Invalid email"],
};
const kClinicFields = {
  nameArabic: ["Business name (Arabic)"],
  name: ["Business name", "name is required"],
  phoneNumber: ["Phone number"],
  wilaya: ["Wilaya"],
  address: ["Address"],
};
const kWorkstationFields = {
  name: ["Station name"],
  copies: ["copies"],
};

// A wilaya is found by its number, its Latin name or its Arabic name, without regard to
// accents, case or the order of the words.
const filterWilayas: OptionsFilter = ({ options, search }) => {
  const items = options as ComboboxItem[];
  if (!search.trim()) return items;
  return items.filter((o) => {
    const w = kWilayas.find((x) => String(x.code) === o.value);
    return matchesAll(search, [o.label, w?.name ?? "", w?.nameAr ?? ""]);
  });
};

function ClinicStep({ onDone, onBack }: { onDone: () => Promise<void>; onBack: () => Promise<void> }) {
  const { t } = useTranslation();
  const [uuid, setUuid] = useState<string | undefined>();
  const [f, setF] = useState({ name: "", nameArabic: "", phoneNumber: "", address: "" });
  const [wilaya, setWilaya] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);
  const { i18n } = useTranslation();
  const arabic = i18n.language === "ar";

  useEffect(() => {
    void (async () => {
      try {
        const answer = await bridge.GetBusinessDetails();
        const d = answer?.success ? answer.data : undefined;
        if (!d) return;
        setUuid(d.uuid || undefined);
        setF({ name: d.name ?? "", nameArabic: d.nameArabic ?? "", phoneNumber: d.phoneNumber ?? "", address: d.address ?? "" });
        if (d.wilaya) setWilaya(String(d.wilaya));
      } catch {
        // A clinic without details yet starts from an empty form.
      }
    })();
  }, []);

  const submit = async () => {
    const phone = withoutSpaces(f.phoneNumber);
    const wrong: FieldErrors = {};
    if (f.name.trim().length < 2) wrong.name = "Business name must be at least 2 characters";
    if (!wilaya) wrong.wilaya = "Please choose the wilaya.";
    if (phone !== "" && !/^\d{9,10}$/.test(phone)) wrong.phoneNumber = "Phone number must have 9 or 10 digits";
    setErrors(wrong);
    if (Object.keys(wrong).length > 0) {
      setProblem("Please check the required clinic details.");
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const request: BusinessDetails = { name: f.name.trim(), wilaya: Number(wilaya) };
      if (uuid) request.uuid = uuid;
      if (f.nameArabic.trim()) request.nameArabic = f.nameArabic.trim();
      if (phone) request.phoneNumber = phone;
      if (f.address.trim()) request.address = f.address.trim();
      const answer = await bridge.CreateOrUpdateBusiness(request);
      if (!answer?.success) {
        const message = answer?.error || answer?.message || "Please check the required clinic details.";
        const key = fieldOfMessage(message, kClinicFields);
        setErrors(key ? { [key]: message } : {});
        setProblem(message);
        return;
      }
      await onDone();
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const field = (key: keyof typeof f) => ({
    value: f[key],
    name: key,
    error: errors[key] && t(errors[key]!),
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => setF({ ...f, [key]: e.currentTarget.value }),
  });

  return (
    <Stack>
      <Group grow align="flex-start">
        <TextInput label={t("Clinic name")} required {...field("name")} />
        <TextInput label={t("Clinic name in Arabic")} dir="rtl" {...field("nameArabic")} />
      </Group>
      <Group grow align="flex-start">
        <Select
          label={t("Wilaya")}
          required
          searchable
          data={kWilayas.map((w) => ({ value: String(w.code), label: `${String(w.code).padStart(2, "0")} - ${arabic ? w.nameAr : w.name}` }))}
          filter={filterWilayas}
          nothingFoundMessage={t("No wilaya matches")}
          value={wilaya}
          onChange={setWilaya}
          name="wilaya"
          error={errors.wilaya && t(errors.wilaya)}
        />
        <TextInput label={t("Phone number")} {...field("phoneNumber")} />
      </Group>
      <TextInput label={t("Address")} {...field("address")} />
      <Problem text={problem} />
      <Group justify="space-between">
        <BackButton onBack={onBack} />
        <Button onClick={submit} loading={busy}>
          {t("Continue")}
        </Button>
      </Group>
    </Stack>
  );
}

function WorkstationStep({ onDone, onBack }: { onDone: () => Promise<void>; onBack: () => Promise<void> }) {
  const { t } = useTranslation();
  const [station, setStation] = useState<Station | null>(null);
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
  const [autostart, setAutostart] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void (async () => {
      try {
        const { machine_id } = await bridge.GetDeviceID();
        const base = defaultStation(machine_id);
        // A station not yet recorded starts with the default name in the reader's language.
        base.name = t(base.name);
        try {
          const found = await bridge.GetStationByUUID(machine_id);
          const s = found?.success ? found.data?.station : undefined;
          if (s) {
            const printing = s.settings?.printing ?? base.settings.printing;
            base.name = s.name || base.name;
            base.isPrimary = s.isPrimary;
            base.settings.printing = { ...printing, paperSize: printing.paperSize === "A5" ? "A5" : "A4" };
          }
        } catch {
          // No record of this machine yet: the defaults stand.
        }
        setStation(base);
      } catch (e) {
        setProblem(errorText(e));
      }
      bridge.ListPrinters().then((list) => setPrinters(list ?? []), ignore);
      bridge.IsAutostartEnabled().then(setAutostart, ignore);
    })();
  }, []);

  if (!station) {
    return problem ? (
      <Stack>
        <Problem text={problem} />
        <Group>
          <BackButton onBack={onBack} />
        </Group>
      </Stack>
    ) : null;
  }
  const printing = station.settings.printing;
  const setPrinting = (patch: Partial<typeof printing>) =>
    setStation({ ...station, settings: { printing: { ...printing, ...patch } } });

  const submit = async () => {
    const wrong: FieldErrors = {};
    if (station.name.trim().length < 2) wrong.name = "Station name must be at least 2 characters";
    if (printing.copies < 1 || printing.copies > 5 || !Number.isInteger(printing.copies)) wrong.copies = "Copies must be a whole number from 1 to 5";
    setErrors(wrong);
    if (Object.keys(wrong).length > 0) {
      setProblem("Please check the workstation details.");
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const request = { uuid: station.uuid, name: station.name.trim(), isPrimary: station.isPrimary, settings: station.settings };
      const answer = await bridge.CreateOrUpdateStation(request);
      if (!answer?.success) {
        const message = answer?.error || answer?.message || "Please check the workstation details.";
        const key = fieldOfMessage(message, kWorkstationFields);
        setErrors(key ? { [key]: message } : {});
        setProblem(message);
        return;
      }
      stationStore.set({ station: { ...station, name: request.name } });
      await onDone();
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const testPrint = async () => {
    try {
      await bridge.TestPrint(printing.printerName);
      notifications.show({ color: "green", message: t("Test page sent to printer") });
    } catch {
      notifications.show({ color: "red", message: t("Failed to test printer") });
    }
  };

  return (
    <Stack>
      <Group grow align="flex-end">
        <TextInput
          label={t("Workstation name")}
          required
          value={station.name}
          name="stationName"
          error={errors.name && t(errors.name)}
          onChange={(e) => setStation({ ...station, name: e.currentTarget.value })}
        />
        <Checkbox label={t("Primary workstation")} checked={station.isPrimary} onChange={(e) => setStation({ ...station, isPrimary: e.currentTarget.checked })} />
      </Group>
      <Group grow align="flex-end">
        <Select
          label={t("Printer")}
          placeholder={t("No printer")}
          data={printers.map((p) => p.name)}
          value={printing.printerName || null}
          onChange={(v) => setPrinting({ printerName: v ?? "" })}
          clearable
        />
        <Button variant="default" disabled={!printing.printerName} onClick={testPrint}>
          {t("Test printer")}
        </Button>
      </Group>
      <Group grow>
        <Select label={t("Paper size")} data={["A4", "A5"]} value={printing.paperSize} allowDeselect={false} onChange={(v) => setPrinting({ paperSize: v ?? "A4" })} />
        <NumberField
          label={t("Copies")}
          min={1}
          max={5}
          value={printing.copies}
          error={errors.copies && t(errors.copies)}
          onChange={(v) => setPrinting({ copies: typeof v === "number" ? v : Number.NaN })}
        />
      </Group>
      <Checkbox label={t("Print prescriptions automatically")} checked={printing.printPrescriptionAutomatically} onChange={(e) => setPrinting({ printPrescriptionAutomatically: e.currentTarget.checked })} />
      <Checkbox label={t("Include the clinic header")} checked={printing.includeClinicHeader} onChange={(e) => setPrinting({ includeClinicHeader: e.currentTarget.checked })} />
      <Checkbox label={t("Include a signature area")} checked={printing.includeSignatureArea} onChange={(e) => setPrinting({ includeSignatureArea: e.currentTarget.checked })} />
      <Switch
        label={t("Start with the computer")}
        checked={autostart}
        onChange={async (e) => {
          const on = e.currentTarget.checked;
          try {
            await (on ? bridge.EnableAutostart() : bridge.DisableAutostart());
            setAutostart(on);
          } catch (err) {
            setProblem(errorText(err));
          }
        }}
      />
      <Problem text={problem} />
      <Group justify="space-between">
        <BackButton onBack={onBack} />
        <Button onClick={submit} loading={busy}>
          {t("Continue")}
        </Button>
      </Group>
    </Stack>
  );
}

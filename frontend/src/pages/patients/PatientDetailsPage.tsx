import { Alert, Button, Stack } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useNavigate, useSearchParams } from "react-router-dom";
import { areaBase } from "../../lib/setup";
import { sessionStore } from "../../state/session";
import { PatientRecord } from "./PatientRecord";

// The record of the patient named by `uuid` in the query; without one nothing is asked of
// the server.
export function PatientDetailsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const base = areaBase(sessionStore.use((s) => s.user?.role?.name));
  const uuid = params.get("uuid")?.trim() ?? "";
  const back = () => navigate(`${base}/patients`);
  if (!uuid) {
    return (
      <Stack data-testid="no-patient">
        <Alert color="gray">{t("No patient selected")}</Alert>
        <Button variant="light" onClick={back} w="fit-content">
          {t("Back to the list")}
        </Button>
      </Stack>
    );
  }
  return <PatientRecord key={uuid} uuid={uuid} onBack={back} />;
}

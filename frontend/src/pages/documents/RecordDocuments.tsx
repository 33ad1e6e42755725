import { SimpleGrid } from "@mantine/core";
import { LabRequestList } from "../lab/VisitLabRequests";
import { DocumentList } from "./VisitDocuments";

// The patient record's documents: the documents issued to the patient and their laboratory
// requests, each with its form for a new one.
export function RecordDocuments({ patientUuid }: { patientUuid: string }) {
  return (
    <SimpleGrid cols={2} data-testid="record-documents">
      <DocumentList context={{ patientUuid }} readOnly={false} testId="record-document-list" />
      <LabRequestList context={{ patientUuid }} readOnly={false} testId="record-lab-requests" />
    </SimpleGrid>
  );
}

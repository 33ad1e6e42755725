#pragma once

// Rule tables of the patients domain, and the stored form of the values they check against
// a fixed list.

#include "core/validator/validator.h"
#include "routes/patients/types.h"

namespace norvessa::routes::patients {

const validator::Rules& UpsertPatientRules();
const validator::Rules& SetPatientActiveRules();
const validator::Rules& UpsertPatientAllergyRules();
const validator::Rules& UpsertPatientConditionRules();
const validator::Rules& UpsertPatientMedicalHistoryRules();
const validator::Rules& UpsertPatientEmergencyContactRules();
const validator::Rules& UpsertPatientMedicationRules();
const validator::Rules& StopPatientMedicationRules();
const validator::Rules& UpsertPatientVaccinationRules();

// A value that passed a fixed-list check after its rule's transforms is stored as the rule
// compared it ("m" is stored "M", " Severe" "severe"), so lists, counters and the interface
// never meet two spellings of one value. A date is stored trimmed, as its check read it.
// Free text keeps what was sent. Call after the rules passed.
void NormalizeListedValues(UpsertPatientRequest& request);
void NormalizeListedValues(UpsertPatientAllergyRequest& request);
void NormalizeListedValues(UpsertPatientConditionRequest& request);
void NormalizeListedValues(UpsertPatientMedicalHistoryRequest& request);
void NormalizeListedValues(UpsertPatientMedicationRequest& request);
void NormalizeListedValues(StopPatientMedicationRequest& request);
void NormalizeListedValues(UpsertPatientVaccinationRequest& request);

}  // namespace norvessa::routes::patients

#!/usr/bin/env python3
"""Writes json_body_seeds/: bodies as the interface sends them to the routes, each behind
the byte that picks its request record in json_body_fuzz.cpp's table (read from there, so
the seeds follow the table), and an empty object for every other record."""
import json
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
table = re.findall(r'\{"([a-z_]+/[A-Za-z]+)", &Check<',
                   open(os.path.join(here, "json_body_fuzz.cpp")).read())

PATIENT = "0192f7a4-7b1c-7e3a-9d2f-5c8e1a2b3c4d"
PRACTITIONER = "0192f7a4-8c2d-7f4b-8e3a-6d9f2b3c4d5e"
bodies = {
    "staff/UpsertStaffRequest": [
        {"fullName": "Salma Ait", "username": "salma", "password": "long enough secret",
         "email": "salma@example.org", "roleName": "assistant"},
        {"uuid": PATIENT, "fullName": "Salma Ait", "username": "salma", "roleName": "doctor",
         "photoUuid": None}],
    "staff/SetStaffActiveRequest": [{"uuid": PATIENT, "isActive": False}],
    "print_settings/PrintSettings": [
        {"practitionerUuid": PRACTITIONER, "showBarcode": True,
         "watermark": {"visible": True, "text": "COPIE"}}],
    "patients/UpsertPatientRequest": [
        {"firstName": "Amina", "lastName": "Benali", "sex": "F", "dateOfBirth": "1987-03-14",
         "phone": "+212 6 12 34 56 78", "email": "amina@example.org", "city": "Fès"},
        {"uuid": PATIENT, "firstName": "Karim", "lastName": "El Idrissi", "sex": "m",
         "age": 42},
        {"firstName": "نادية", "lastName": "الحسني", "sex": "F"},
    ],
    "patients/UpsertPatientAllergyRequest": [
        {"patientUuid": PATIENT, "allergen": "Pénicilline", "severity": " Severe",
         "reaction": "urticaire"}],
    "patients/CheckDuplicatePatientsRequest": [
        {"firstName": "Amina", "lastName": "Benali", "dateOfBirth": "1987-03-14"}],
    "appointments/UpsertAppointmentRequest": [
        {"patientUuid": PATIENT, "practitionerUuid": PRACTITIONER,
         "scheduledAt": "2026-12-16T09:30:00Z", "visitType": "consultation",
         "notes": "Contrôle"}],
    "appointments/SetAppointmentStatusRequest": [{"uuid": PATIENT, "status": "arrived"}],
    "auth/LoginRequest": [{"username": "admin", "password": "correct horse battery"}],
    "consultations/UpsertConsultationRequest": [
        {"patientUuid": PATIENT, "practitionerUuid": PRACTITIONER,
         "consultationDate": "2026-12-16", "weight": "72.5", "height": "168",
         "bloodPressure": "12/8", "temperature": "37.2", "motif": "Fièvre",
         "diagnosis": "Angine", "completeVisit": True}],
    "payments/UpsertPaymentTransactionRequest": [
        {"paymentUuid": PATIENT, "amount": 250.5, "paymentMethod": "cash",
         "paymentDate": "2026-12-16"}],
    "payments/ApplyDiscountRequest": [{"paymentUuid": PATIENT, "amount": 50}],
    "prescriptions/CreatePrescriptionRequest": [
        {"consultationUuid": PATIENT, "patientUuid": PATIENT, "practitionerUuid": PRACTITIONER,
         "place": "Rabat", "items": [
             {"dci": "Amoxicilline", "brand": "Clamoxyl", "form": "gélule", "strength": "500 mg",
              "quantity": "1 boîte", "dose": "1", "morning": True, "noon": False,
              "evening": True, "bedtime": False, "asNeeded": False, "mealTiming": "after",
              "duration": "7 jours", "renewals": 0, "doNotSubstitute": False}]}],
    "lab_requests/CreateLabRequestRequest": [
        {"patientUuid": PATIENT, "clinicalInfo": "Bilan annuel", "urgent": False,
         "items": [{"testName": "NFS"}, {"testName": "Glycémie à jeun"}]}],
    "waitlist/UpsertWaitlistRequest": [
        {"patientUuid": PATIENT, "priority": "high", "reason": "Douleur",
         "preferredFrom": "2026-12-17", "preferredTo": "2026-12-24",
         "preferredPeriod": "morning"}],
    "drugs/CheckDrugInteractionsRequest": [
        {"candidate": {"dci": "Ibuprofène"}, "otherDrugs": [{"dci": "Warfarine"}]}],
    "services/UpsertServiceRequest": [
        {"name": "Consultation générale", "category": "consultation", "price": 200,
         "specialtyIds": ["general"], "isActive": True}],
}

out = os.path.join(here, "json_body_seeds")
os.makedirs(out, exist_ok=True)
for name in os.listdir(out):
    if not name.startswith("regression_"):
        os.remove(os.path.join(out, name))
for index, record in enumerate(table):
    samples = bodies.get(record, [{}])
    for n, body in enumerate(samples):
        path = os.path.join(out, "%s_%d" % (record.replace("/", "_"), n))
        with open(path, "wb") as f:
            f.write(bytes([index]) + json.dumps(body, ensure_ascii=False).encode())
missing = set(bodies) - set(table)
if missing:
    raise SystemExit("records not in the table: %s" % sorted(missing))

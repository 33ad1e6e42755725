// The three reports as the clinic server answers them (amounts in DA, rates as ratios): the
// program's own records, from the generated declarations.
import type { reports } from "../../bridge/generated";

export type RevenueReport = reports.RevenueReport;
export type AppointmentAnalytics = reports.AppointmentAnalytics;
export type PatientStatistics = reports.PatientStatistics;

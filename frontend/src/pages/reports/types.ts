// The three reports as the clinic server answers them (amounts in DA, rates as ratios).

export interface RevenueReport {
  from: string;
  to: string;
  total: number;
  paymentCount: number;
  cashTotal: number;
  cardTotal: number;
  chequeTotal: number;
  virementTotal: number;
  tiersPayantTotal: number;
  byCategory: { category: string; total: number }[];
  trend: { day: string; total: number }[];
  billedTotal: number;
  outstandingTotal: number;
  refundedTotal: number;
  refundCount: number;
  invoiceCount: number;
  previousCollected: number;
  collectedChange?: number;
  activityInterval: string;
  activity: { day: string; billed: number; collected: number }[];
  byPractitioner: { practitionerUuid: string; practitionerName: string; billed: number; collected: number; outstanding: number; invoiceCount: number }[];
  byService: { label: string; billed: number; collected: number; quantity: number }[];
  paymentMethods: { method: string; amount: number; transactionCount: number }[];
  outstandingAges: { bucket: string; amount: number; invoiceCount: number }[];
  transactions: {
    uuid: string;
    paymentDate: string;
    paymentNumber: string;
    patientName: string;
    practitionerUuid: string;
    practitionerName: string;
    amount: number;
    paymentMethod: string;
    paymentStatus: string;
    isRefund: boolean;
  }[];
}

export interface AppointmentAnalytics {
  from: string;
  to: string;
  total: number;
  scheduled: number;
  arrived: number;
  inConsultation: number;
  done: number;
  noShow: number;
  cancelled: number;
  walkIns: number;
  noShowRate: number;
  cancellationRate: number;
  volume: { day: string; count: number }[];
}

export interface PatientStatistics {
  from: string;
  to: string;
  total: number;
  active: number;
  newInPeriod: number;
  byAge: { label: string; count: number }[];
  bySex: { label: string; count: number }[];
}

import type { Role } from "../bridge/types";
import { createStore } from "./store";

export interface SessionUser {
  id: number;
  uuid: string;
  username: string;
  employeeNumber: number;
  fullName: string;
  phoneNumber?: string;
  email?: string | null;
  role: Role;
  isActive: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface SessionState {
  authenticated: boolean;
  user: SessionUser | null;
  sessionExpired: boolean;
}

export const sessionStore = createStore<SessionState>({
  authenticated: false,
  user: null,
  sessionExpired: false,
});

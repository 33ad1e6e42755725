// The account section's checks and bodies: the signed-in employee's details and the
// password change.

export interface AccountDetails {
  username: string;
  fullName: string;
  phoneNumber: string;
}

export function checkDetails(f: AccountDetails): string | null {
  return !f.fullName.trim() || !f.username.trim() ? "Enter a name and a username" : null;
}

export function detailsBody(uuid: string, f: AccountDetails): Record<string, string> {
  return { uuid, username: f.username.trim(), fullName: f.fullName.trim(), phoneNumber: f.phoneNumber.trim() };
}

export interface PasswordChange {
  currentPassword: string;
  newPassword: string;
}

export type PasswordProblem = { field: keyof PasswordChange; message: string };

export function checkPasswordChange(f: PasswordChange): PasswordProblem | null {
  if (!f.currentPassword) return { field: "currentPassword", message: "Enter your current password" };
  if (f.newPassword.length < 8) return { field: "newPassword", message: "Enter a new password of at least 8 characters" };
  return null;
}

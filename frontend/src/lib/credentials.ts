// The clinic account's credentials, entered at the first set-up step and kept in the
// secrets store; the program reads them for pairing and its cloud calls.
import * as bridge from "../bridge";
import { secretValue } from "./stores";

export async function credentialsPresent(): Promise<boolean> {
  const [accountId, apiKey] = await Promise.all([secretValue("account_id"), secretValue("api_key")]);
  return !!accountId && !!apiKey;
}

export async function saveCredentials(accountId: string, apiKey: string): Promise<void> {
  await bridge.SetSecret("account_id", accountId);
  await bridge.SetSecret("api_key", apiKey);
}

// An image the user picked, stored on the clinic server: the encrypted image store takes
// the bytes (POST images/upload, a form field "image" that the relay turns into a file
// part), then the upload record names it (POST uploads/upsert), and the record's UUID is
// what photos, signatures and logos keep.
import type { ApiAnswer, RequestClient } from "../api/client";

export interface StoredImage {
  uuid: string;
  filename: string;
}

export type UploadOutcome = { ok: true; image: StoredImage } | { ok: false; error: string };

interface UploadedImage {
  url?: string;
  filename?: string;
  size?: number;
  mime_type?: string;
}

const failed = (answer: ApiAnswer<unknown>, fallback: string) =>
  answer.status < 200 || answer.status >= 300 ? answer.error || answer.message || fallback : null;

// The bytes as base64, in slices so that a large photo does not overflow the call stack.
export function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export async function uploadImage(
  client: Pick<RequestClient, "PostFormData" | "Post">,
  name: string,
  bytes: Uint8Array,
): Promise<UploadOutcome> {
  const sent = await client.PostFormData<UploadedImage>("images/upload", {
    image: { _type: "file", name, data: toBase64(bytes) },
  });
  const refused = failed(sent, "Failed to upload the image");
  if (refused) return { ok: false, error: refused };
  const image = sent.data;
  if (!image?.filename) return { ok: false, error: "Failed to upload the image" };
  // No url: on the upload record it means the cloud holds a copy, and sync sends the image
  // only while it has none. The image route's address given there kept every photo from
  // ever reaching the other stations.
  const record = await client.Post<{ uuid?: string; filename?: string }>("uploads/upsert", {
    filename: image.filename,
    mimeType: image.mime_type,
    size: image.size,
  });
  const notRecorded = failed(record, "Failed to record the upload");
  if (notRecorded) return { ok: false, error: notRecorded };
  if (!record.data?.uuid) return { ok: false, error: "Failed to record the upload" };
  return { ok: true, image: { uuid: record.data.uuid, filename: record.data.filename ?? image.filename } };
}

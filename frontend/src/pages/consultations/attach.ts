// Attaching a file to a consultation: the file goes to the clinic server's encrypted image
// store, its upload record is made, then the attachment links the two.
import type { RequestClient } from "../../api/client";
import { answerError } from "../../components/ListState";
import type { Attachment } from "./model";

export interface PickedFile {
  name: string;
  // The file's bytes in base64, as the program's form relay takes them.
  base64: string;
}

type Client = Pick<RequestClient, "Post" | "PostFormData">;

interface StoredImage {
  url: string;
  filename: string;
  size?: number;
  mime_type?: string;
}

export async function attachFile(client: Client, consultationUuid: string, file: PickedFile): Promise<{ ok: true; attachment: Attachment } | { ok: false; error: string }> {
  const stored = await client.PostFormData<StoredImage>("images/upload", { image: { _type: "file", name: file.name, data: file.base64 } });
  let error = answerError(stored, "Failed to upload the file");
  if (error || !stored.data?.filename) return { ok: false, error: error ?? "Failed to upload the file" };
  const image = stored.data;
  // No url: it would say the cloud holds a copy already, and the file would never be sent.
  const upload = await client.Post<{ uuid: string }>("uploads/upsert", {
    filename: image.filename,
    mimeType: image.mime_type,
    size: image.size,
  });
  error = answerError(upload, "Failed to record the upload");
  if (error || !upload.data?.uuid) return { ok: false, error: error ?? "Failed to record the upload" };
  const linked = await client.Post<Attachment>("consultation-attachments/create", {
    consultationUuid,
    uploadUuid: upload.data.uuid,
    label: file.name.slice(0, 200),
  });
  error = answerError(linked, "Failed to attach the file");
  if (error || !linked.data) return { ok: false, error: error ?? "Failed to attach the file" };
  return { ok: true, attachment: linked.data };
}

// The base64 of a picked file, read in the window.
export function readAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? new Error("unreadable file"));
    reader.onload = () => {
      const text = String(reader.result ?? "");
      resolve(text.slice(text.indexOf(",") + 1));
    };
    reader.readAsDataURL(file);
  });
}

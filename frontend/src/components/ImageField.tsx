import { Button, FileButton, Group, Image, Paper, Stack, Text } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { imageCache } from "../images/cache";
import { uploadImage, type StoredImage } from "../lib/upload";

const kAccept = "image/png,image/jpeg,image/webp,image/gif,image/bmp,image/svg+xml";

// A photo, signature or logo of a form: shows the current image (from the station's copy,
// else the server) and uploads a new one as soon as it is picked; the form saves the
// upload's UUID with its record.
export function ImageField({
  label,
  filename,
  onUploaded,
  testId,
  height = 96,
}: {
  label: string;
  filename?: string | null;
  onUploaded: (image: StoredImage) => void;
  testId: string;
  height?: number;
}) {
  const { t } = useTranslation();
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setUrl(null);
    if (!filename) return;
    void imageCache()
      .imageURL(filename)
      .then((u) => {
        if (live) setUrl(u);
      });
    return () => {
      live = false;
    };
  }, [filename]);

  const pick = async (file: File | null) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    const outcome = await uploadImage(api, file.name, new Uint8Array(await file.arrayBuffer()));
    setBusy(false);
    if (!outcome.ok) setError(outcome.error);
    else onUploaded(outcome.image);
  };

  return (
    <Paper withBorder p="xs" data-testid={testId}>
      <Stack gap={4}>
        <Text size="sm" fw={500}>
          {t(label)}
        </Text>
        <Group gap="sm" wrap="nowrap">
          {url ? (
            <Image src={url} h={height} w="auto" fit="contain" alt={t(label)} data-testid={`${testId}-image`} />
          ) : (
            <Text size="xs" c="dimmed" h={height} style={{ display: "flex", alignItems: "center" }} data-testid={`${testId}-none`}>
              {t(filename ? "Loading" : "No image yet")}
            </Text>
          )}
          <FileButton onChange={(f) => void pick(f)} accept={kAccept}>
            {(props) => (
              <Button {...props} size="xs" variant="light" loading={busy} data-testid={`${testId}-pick`}>
                {t(filename ? "Replace" : "Choose image")}
              </Button>
            )}
          </FileButton>
        </Group>
        {error && (
          <Text size="xs" c="red" data-testid={`${testId}-error`}>
            {t(error)}
          </Text>
        )}
      </Stack>
    </Paper>
  );
}

import { Avatar } from "@mantine/core";
import { useEffect, useState } from "react";
import { imageCache } from "../images/cache";

function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0] ?? "")
    .join("")
    .toUpperCase();
}

// A person's photo from the station's copy (fetched from the clinic server when missing),
// else their initials.
export function PersonAvatar({ name, filename, size = "md" }: { name: string; filename?: string | null; size?: string | number }) {
  const [url, setUrl] = useState<string | null>(null);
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
  return (
    <Avatar src={url} alt={name} size={size} radius="xl" color="blue" data-testid="person-avatar">
      {initials(name)}
    </Avatar>
  );
}

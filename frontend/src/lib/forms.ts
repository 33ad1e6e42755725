// What the set-up forms share: phone numbers as the server checks them, matching typed
// text without regard to accents or case (Arabic spellings included), and finding the
// field a refusal is about.

// A phone number without the spaces people type between its groups ("041 23 45 67").
export function withoutSpaces(phone: string): string {
  return phone.replace(/\s+/g, "");
}

// Lower case, accents and Arabic short vowels gone, the Arabic letters that are written
// several ways brought to one (alef with hamza or madda, teh marbuta, alef maksura).
export function foldForMatch(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f\u064b-\u065f\u0670\u0640]/g, "")
    .replace(/[\u0622\u0623\u0625\u0671]/g, "\u0627")
    .replace(/\u0629/g, "\u0647")
    .replace(/\u0649/g, "\u064a")
    .toLowerCase()
    .replace(/['’]/g, "")
    .replace(/[\s-]+/g, " ")
    .trim();
}

// Whether every word of `search` is found in one of `texts`, folded.
export function matchesAll(search: string, texts: string[]): boolean {
  const folded = texts.map(foldForMatch);
  return foldForMatch(search)
    .split(" ")
    .filter(Boolean)
    .every((word) => folded.some((t) => t.includes(word)));
}

// The field a server refusal names, by the words its message starts with; null when it
// names none of `fields`.
export function fieldOfMessage<K extends string>(message: string, fields: Record<K, string[]>): K | null {
  const text = message.toLowerCase();
  for (const key of Object.keys(fields) as K[]) {
    if (fields[key].some((start) => text.startsWith(start.toLowerCase()))) return key;
  }
  return null;
}

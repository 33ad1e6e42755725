// The support chat against the real program and the real cloud program: a message goes to
// support and support's replies arrive over the live channel, a screenshot reaches the
// staff side, a logs request is answered, a message waits while the service is down and
// leaves by itself once it is back, and a failed start's "Contact Support" opens the chat
// with its title.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { serverStationOnCloud } from "./cloud.mjs";
import { recordBridgeEvents } from "./launcher.mjs";
import { openSecondWindow, pngImage, settled } from "./station.mjs";

let cloud;
let account;
let station;

const kWriteBox = /^(Write to support|Écrire à l'assistance|اكتب إلى الدعم)$/;

before(async () => {
  ({ cloud, account, station } = await serverStationOnCloud());
});

after(async () => {
  // Both programs' logs, kept beside the screenshots for a failed run.
  const { writeFile } = await import("node:fs/promises");
  const { artefacts } = await import("./station.mjs");
  await writeFile(`${artefacts}/support-chat-cloud.log`, cloud?.log ?? "").catch(() => undefined);
  await writeFile(`${artefacts}/support-chat-app.log`, await station?.program.log().catch(() => "") ?? "").catch(() => undefined);
  await station?.close();
  await cloud?.cleanup();
});

async function openChat(page = station.page) {
  // A chat a failed step left open is closed first.
  if (await page.getByTestId("support-chat").count()) await closeChat(page);
  await page.getByTestId("support-button").click();
  const chat = page.getByTestId("support-chat");
  await chat.waitFor();
  await chat.getByTestId("support-loading").waitFor({ state: "detached", timeout: 20000 });
  await settled(page);
  return chat;
}

async function closeChat(page = station.page) {
  await page.keyboard.press("Escape");
  await page.getByTestId("support-chat").waitFor({ state: "detached" });
}

async function send(chat, text) {
  await chat.getByRole("textbox", { name: kWriteBox }).fill(text);
  await chat.getByRole("button", { name: /^(Send|Envoyer|إرسال)$/ }).click();
}

const conversation = () => cloud.staffOk("GET", `/${account.id}`);
const bodies = (history) => (history.messages ?? []).map((m) => m.body);

test("a message reaches support; replies arrive live, show as text, and the badge clears on opening", async () => {
  await station.browser.context.addInitScript(recordBridgeEvents, "support:event");
  const page = await openSecondWindow(station);
  let chat = await openChat(page);
  await chat.locator('[data-testid="support-empty"], [data-testid="support-load-error"], [data-testid="support-offline"]').first().waitFor();
  assert.equal(await chat.getByTestId("support-empty").count(), 1, await chat.textContent());
  await station.shot("support-chat-empty-en", page);

  await send(chat, "The receipt printer stops after each ticket");
  await chat.locator('[data-testid="support-message"], [data-testid="support-notice"]').first().waitFor({ timeout: 20000 });
  assert.equal(await chat.getByTestId("support-notice").count(), 0, await chat.textContent());
  await chat.getByTestId("support-message").filter({ hasText: "The receipt printer stops after each ticket" }).waitFor({ timeout: 20000 });
  assert.deepEqual(bodies(await conversation()), ["The receipt printer stops after each ticket"]);
  // The live channel opens once the account's credentials work; its waits grow meanwhile.
  await chat.getByTestId("support-connection").getByText("Live", { exact: true }).waitFor({ timeout: 90000 });
  await closeChat(page);

  // With the chat closed, the reply raises the header's badge by itself.
  await cloud.staffOk("POST", `/${account.id}/messages`, { body: "<b>Hello</b>, which printer model is it?", senderName: "Nadia" });
  const badge = page.getByTestId("support-unread");
  await badge.waitFor({ timeout: 20000 });
  assert.equal(await badge.textContent(), "1");
  chat = await openChat(page);
  const reply = chat.getByTestId("support-message").filter({ hasText: "which printer model" });
  await reply.waitFor();
  assert.equal(await reply.locator("b").count(), 0, "markup of a reply was rendered");
  assert.match(await reply.textContent(), /<b>Hello<\/b>, which printer model is it\?/);
  await badge.waitFor({ state: "detached", timeout: 10000 });
  let [listed] = await cloud.staffOk("GET", "");
  assert.equal(listed.clinicUnread, 0);

  // With the chat open, a reply appears by itself and is marked read; how long after its
  // event it is drawn is a figure.
  await cloud.staffOk("POST", `/${account.id}/messages`, { body: "Is it the TM-T20?", senderName: "Nadia" });
  const drawnAt = await page.waitForFunction(
    () => [...document.querySelectorAll('[data-testid="support-message"]')].some((e) => e.textContent.includes("TM-T20")) && performance.now(),
    null, { polling: "raf", timeout: 20000 }).then((h) => h.jsonValue());
  const eventAt = await page.evaluate(() => window.__bridgeEvents.find((e) => e.data?.type === "message" && e.data.message?.body?.includes("TM-T20"))?.at);
  assert.ok(eventAt, "the reply came without its live event");
  console.log(`support chat: a live message drawn ${(drawnAt - eventAt).toFixed(1)} ms after its event (target 100 ms)`);
  await settled(page);
  await station.shot("support-chat-en", page);
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await page.waitForTimeout(200)) {
    [listed] = await cloud.staffOk("GET", "");
    if (listed.clinicUnread === 0) break;
  }
  assert.equal(listed.clinicUnread, 0, "a reply that arrived while the chat was open stayed unread");
  assert.equal(await badge.count(), 0);
  await page.close();
});

test("a screenshot is attached and the staff side sees it", async () => {
  const chat = await openChat();
  const png = pngImage(64, 48, (y) => (y < 24 ? [200, 30, 30] : [30, 30, 200]));
  await chat.locator('input[type="file"]').setInputFiles({ name: "error.png", mimeType: "image/png", buffer: png });
  await chat.getByTestId("support-attached").waitFor({ timeout: 20000 });
  await send(chat, "Here is the error screen");
  await chat.getByTestId("support-message").filter({ hasText: "Here is the error screen" }).getByTestId("support-attachment").waitFor({ timeout: 20000 });

  const last = (await conversation()).messages.at(-1);
  assert.equal(last.body, "Here is the error screen");
  assert.equal(last.attachments.length, 1);
  assert.equal(last.attachments[0].contentType, "image/png");
  assert.equal(last.attachments[0].sizeBytes, png.length);
  await closeChat();
});

test("a logs request is answered: the staff side lists the entries and the request clears", async () => {
  await cloud.staffOk("POST", `/${account.id}/request-logs`);
  await station.setLanguage("fr");
  const chat = await openChat();
  const request = chat.getByTestId("support-logs-request");
  await request.waitFor();
  await station.shot("support-chat-logs-request-fr");
  await request.getByRole("button", { name: "Envoyer les journaux" }).click();
  await request.waitFor({ state: "detached", timeout: 30000 });
  await station.page.getByText(/nouvelles lignes de journal|Aucune nouvelle ligne/).first().waitFor();

  const logs = await cloud.staffOk("GET", `/${account.id}/logs`);
  const entries = logs.entries ?? logs;
  assert.ok(Array.isArray(entries) && entries.length > 0, `no log entries listed: ${JSON.stringify(logs).slice(0, 300)}`);
  const [listed] = await cloud.staffOk("GET", "");
  assert.equal(listed.logsRequestedAt, null);
  await closeChat();
});

test("with the service stopped a message waits pending, and leaves by itself once the service is back", async () => {
  await station.setLanguage("ar");
  await cloud.stop();
  const chat = await openChat();
  await chat.getByTestId("support-offline").waitFor();
  await send(chat, "هل تسمعونني؟");
  await chat.getByTestId("support-notice").filter({ hasText: "لا يوجد اتصال بالدعم حاليًا" }).waitFor({ timeout: 30000 });
  await chat.getByTestId("support-pending").filter({ hasText: "هل تسمعونني؟" }).waitFor();
  await station.shot("support-chat-pending-ar");

  await cloud.start();
  // The live channel opens again on its own and sends the outbox; nothing is sent here.
  await chat.getByTestId("support-pending").waitFor({ state: "detached", timeout: 120000 });
  await chat.getByTestId("support-message").filter({ hasText: "هل تسمعونني؟" }).waitFor({ timeout: 20000 });
  assert.deepEqual(bodies(await conversation()).slice(-1), ["هل تسمعونني؟"]);
  await settled(station.page);
  await station.shot("support-chat-ar");
  await closeChat();
});

test("the chat opens with 500 messages (figure printed, not a target)", async () => {
  await station.setLanguage("en");
  for (let i = 0; i < 500; i += 25) {
    await Promise.all(Array.from({ length: 25 }, (_, k) =>
      cloud.staffOk("POST", `/${account.id}/messages`, { body: `Reply number ${i + k}`, senderName: "Nadia" })));
  }
  const page = station.page;
  const started = Date.now();
  await page.getByTestId("support-button").click();
  await page.getByTestId("support-message").filter({ hasText: "Reply number 499" }).waitFor({ timeout: 30000 });
  const took = Date.now() - started;
  console.log(`support chat: opened with ${await page.getByTestId("support-message").count()} messages in ${took} ms (target 300 ms)`);
  await closeChat();
});

test("Contact Support from a failed start opens the chat with the error screen's title only", async () => {
  // A workstation that finds no server: this station's own server is stopped first.
  await station.call("StopServer", await station.call("GetSecret", "accessToken"));
  await station.call("SetSecret", "server_mode", "client");
  const page = station.page;
  await page.goto(station.program.url, { waitUntil: "load" });
  const screen = page.getByTestId("start-error");
  await screen.waitFor({ timeout: 60000 });
  if ((await station.page.evaluate(() => document.documentElement.dir)) !== "rtl") await station.setLanguage("ar");
  await station.shot("support-start-error-ar");
  // Whatever the failure, the chat gets the screen's title, as shown, and nothing more.
  const title = await screen.getByRole("heading").textContent();
  await screen.getByRole("button", { name: "التواصل مع الدعم" }).click();
  const chat = page.getByTestId("support-chat");
  await chat.waitFor();
  assert.equal(await chat.getByRole("textbox", { name: kWriteBox }).inputValue(), title);
  await chat.getByTestId("support-loading").waitFor({ state: "detached", timeout: 20000 });
  await settled(page);
  await station.shot("support-contact-from-start-ar");
});

// The server's HTTP interface. Every call answers the parsed JSON or throws an
// ApiError carrying the server's own message (already in the page's language).
import { t } from "./i18n.js";

export class ApiError extends Error {
  // salvage: for a damaged archive, { whole, entries } that a salvaging read keeps.
  constructor(status, id, message, salvage = null) {
    super(message);
    this.status = status;
    this.id = id;
    this.salvage = salvage;
  }
}

async function errorOf(response) {
  let id = "http-" + response.status;
  let message = `${response.status} ${response.statusText}`;
  let salvage = null;
  try {
    const body = await response.json();
    if (body?.error) {
      id = body.error.id || id;
      message = body.error.message || message;
      salvage = body.error.salvage ?? null;
    }
  } catch {
    // Not JSON: keep the status line.
  }
  return new ApiError(response.status, id, message, salvage);
}

export async function request(method, path, { json, body, type, signal, headers } = {}) {
  const init = { method, signal, headers: { ...headers }, credentials: "same-origin" };
  if (json !== undefined) {
    init.body = JSON.stringify(json);
    init.headers["Content-Type"] = "application/json";
  } else if (body !== undefined) {
    init.body = body;
    if (type) init.headers["Content-Type"] = type;
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    if (error.name === "AbortError") throw error;
    throw new ApiError(0, "network", t("serverGone"));
  }
  if (!response.ok) throw await errorOf(response);
  return response;
}

// Why the server gave no picture for an image the browser could not load:
// its message, or null when it did answer one (the browser could not show it).
export async function failureOf(path) {
  try {
    await request("GET", path);
    return null;
  } catch (error) {
    return error.message;
  }
}

export async function getJson(path, options) {
  return (await request("GET", path, options)).json();
}

export async function postJson(path, json, options = {}) {
  const response = await request("POST", path, { ...options, json: json ?? {} });
  const text = await response.text();
  return text ? JSON.parse(text) : {};
}

export async function postBytes(path, body, type, options = {}) {
  const response = await request("POST", path, { ...options, body, type });
  const text = await response.text();
  return text ? JSON.parse(text) : {};
}

export function entryPath(archive, index, what) {
  return `/api/archives/${encodeURIComponent(archive)}/entries/${index}/${what}`;
}

export function archivePath(archive, what = "") {
  return `/api/archives/${encodeURIComponent(archive)}` + (what ? "/" + what : "");
}

// Numbers as the page shows them, and the one helper that makes elements.
import { language } from "./i18n.js";

// Making a number format is slow (it loads locale data): one of each kind per
// language, as the list formats two sizes per row on every scroll.
const formats = new Map();

function numberFormat(kind, options) {
  const key = `${language()} ${kind}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(language(), options);
    formats.set(key, format);
  }
  return format;
}

export function formatBytes(bytes) {
  const number = numberFormat("size", { maximumFractionDigits: 1 });
  if (bytes < 1024) return `${number.format(bytes)} B`;
  const units = ["KiB", "MiB", "GiB", "TiB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${number.format(value)} ${units[unit]}`;
}

export function formatExact(bytes) {
  return numberFormat("exact", {}).format(bytes) + " B";
}

export function formatSeconds(seconds) {
  if (!Number.isFinite(seconds)) return "—";
  const whole = Math.floor(seconds / 60);
  const rest = seconds - whole * 60;
  const number = numberFormat("seconds", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return whole ? `${whole}:${rest < 10 ? "0" : ""}${number.format(rest)}` : `${number.format(rest)} s`;
}

// el("button", { class: "x", onclick: f }, "text", child...)
export function el(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value == null || value === false) continue;
    if (key.startsWith("on")) element.addEventListener(key.slice(2), value);
    else if (key === "class") element.className = value;
    else if (key === "dataset") Object.assign(element.dataset, value);
    else if (key in element && typeof value !== "string") element[key] = value;
    else element.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child == null || child === false) continue;
    element.append(child instanceof Node ? child : String(child));
  }
  return element;
}

export function count(number, noun) {
  return `${number.toLocaleString("en")} ${noun}${number === 1 ? "" : "s"}`;
}

export function byteSize(bytes) {
  const units = ["bytes", "kB", "MB", "GB"];
  const power = Math.min(Math.floor(Math.log10(Math.max(Number(bytes), 1)) / 3), units.length - 1);
  return `${(Number(bytes) / 1000 ** power).toFixed(power ? 1 : 0)} ${units[power]}`;
}

/** A stored time, "2024.07.01 12:00:00.000", or date, "20240701", in the ISO order. Anything else stays as it is. */
export function storedTime(value) {
  return String(value ?? "").replace(/^(\d{4})\.?(\d\d)\.?(\d\d)( \d\d:\d\d:\d\d)?(\.\d+)?$/, "$1-$2-$3$4");
}

/** "2024-07-01 12:00", in the browser's time zone. */
export function localTime(date) {
  return new Date(date - date.getTimezoneOffset() * 60_000).toISOString().slice(0, 16).replace("T", " ");
}

export function capitalise(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function baseName(path) {
  return path.slice(path.lastIndexOf("/") + 1);
}

const SVG = "http://www.w3.org/2000/svg";

const circle = (x, y, radius) =>
  `M${x - radius} ${y}a${radius} ${radius} 0 1 0 ${2 * radius} 0a${radius} ${radius} 0 1 0 ${-2 * radius} 0`;

/** Strokes on a grid of 24 by 24. */
const PATHS = {
  add: "M12 5v14M5 12h14",
  archive: "M3 5h18v4H3zM5 9v10h14V9M10 13h4",
  check: `${circle(12, 12, 9)}M8 12.5l3 3 5-6`,
  close: "M6 6l12 12M18 6L6 18",
  console: "M3 5h18v14H3zM7 10l3 2.5L7 15M13 15h4",
  dashboard: "M4 4h7v9H4zM15 4h5v5h-5zM15 13h5v7h-5zM4 17h7v3H4z",
  data: "M5 6a7 3 0 1 0 14 0a7 3 0 1 0-14 0v12a7 3 0 0 0 14 0V6M5 12a7 3 0 0 0 14 0",
  delete: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v5M14 11v5",
  device: "M9 3v5M15 3v5M6 8h12v4a6 6 0 0 1-12 0zM12 18v3",
  download: "M12 4v11M7 11l5 5 5-5M5 20h14",
  edit: "M4 20l1-4L16 5l3 3L8 19zM14 7l3 3",
  features: `M8 7h8a5 5 0 0 1 0 10H8A5 5 0 0 1 8 7${circle(16, 12, 2)}`,
  file: "M6 3h8l4 4v14H6zM9 12h6M9 16h6",
  folder: "M3 6h6l2 2h10v11H3z",
  hotel: "M5 21V4h14v17M3 21h18M9 8h1M14 8h1M9 12h1M14 12h1M10 21v-4h4v4",
  info: `${circle(12, 12, 9)}M12 11v5M12 8v.01`,
  logout: "M10 4H5v16h5M10 12h10M16 8l4 4-4 4",
  mapping: "M4 8h15M15 4l4 4-4 4M20 16H5M9 12l-4 4 4 4",
  pause: "M9 6v12M15 6v12",
  play: "M8 5l11 7-11 7z",
  power: "M12 3v9M7 6.5a8 8 0 1 0 10 0",
  pulse: "M3 12h4l3-7 4 14 3-7h4",
  queue: "M4 13l2-8h12l2 8v6H4zM4 13h5l1 3h4l1-3h5",
  receipt: "M6 3h12v18l-3-2-3 2-3-2-3 2zM9 8h6M9 12h6",
  refresh: "M20 12a8 8 0 1 1-2.5-5.8L20 9M20 4v5h-5",
  room: "M6 21V3h12v18M3 21h18M14 12v1",
  search: `${circle(11, 11, 6)}M15.5 15.5L20 20`,
  settings: `M4 7h8M18 7h2M4 17h2M12 17h8${circle(15, 7, 2.5)}${circle(9, 17, 2.5)}`,
  tools: "M3 8h18v11H3zM9 8V5h6v3M3 13h18M8 12v3M16 12v3",
  up: "M12 19V5M6 11l6-6 6 6",
  upload: "M12 16V5M7 9l5-5 5 5M5 20h14",
  user: `${circle(12, 8, 4)}M5 21a7 7 0 0 1 14 0`,
  warning: "M12 4l9 16H3zM12 10v4M12 17v.01",
};

export function icon(name) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", "icon");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.appendChild(document.createElementNS(SVG, "path")).setAttribute("d", PATHS[name]);
  return svg;
}

// The console's size on the screen. The canvas keeps the VGA's own pixels
// (720x400 for 25 rows); this chooses how many device pixels each of them
// covers, after the page is laid out and from the visual viewport, so that
// the console always lies wholly inside the screen and never widens the page.

import {COLUMNS} from './constants.js';
import {CELL_WIDTH} from './screen_view.js';

// A whole number of device pixels for each of the font's pixels is used
// when it fills at least this share of the room: every pixel is then an
// even square block. Otherwise the cells are as large as fit, in whole
// device pixels, and the font is drawn at that size by nearest neighbour.
const WHOLE_SCALE_SHARE = 0.8;

/**
 * The console's size in device pixels for `room` ({width, height}, device
 * pixels) and a canvas of `columns` by `rows` cells of `cell` pixels.
 */
export function consoleSize(room, cell, columns, rows) {
  const fit = Math.min(room.width / (columns * cell.width), room.height / (rows * cell.height));
  const whole = Math.floor(fit);
  let cellWidth, cellHeight;
  if (whole >= 1 && whole / fit >= WHOLE_SCALE_SHARE) {
    cellWidth = whole * cell.width;
    cellHeight = whole * cell.height;
  } else {
    cellWidth = Math.max(1, Math.floor(fit * cell.width));
    cellHeight = Math.max(1, Math.floor(fit * cell.height));
  }
  return { width: columns * cellWidth, height: rows * cellHeight };
}

// The room the window gives, in CSS pixels, as the unzoomed visual viewport
// (which shrinks when a touch keyboard comes up).
function viewportRoom() {
  const viewport = window.visualViewport;
  if (viewport) {
    return { width: viewport.width * viewport.scale, height: viewport.height * viewport.scale };
  }
  return { width: document.documentElement.clientWidth, height: window.innerHeight };
}

/**
 * Keeps the canvas of `screenView` sized to the room that `page` (the
 * element holding it and what stands below it) leaves, whenever the window
 * (or its zoom), the viewport, the page's other parts or the screen's rows
 * change size.
 */
export class ConsoleLayout {
  constructor(screenView, page) {
    this.screenView = screenView;
    this.canvas = screenView.canvas;
    this.page = page;
    this.scheduled = false;
    const later = () => this.schedule();
    window.addEventListener('resize', later);
    if (window.visualViewport) window.visualViewport.addEventListener('resize', later);
    new ResizeObserver(later).observe(page);
    screenView.onResize = later;
    this.fit();
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.fit();
    });
  }

  fit() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const room = viewportRoom();
    const pageBox = this.page.getBoundingClientRect();
    const canvasBox = canvas.getBoundingClientRect();
    const others = pageBox.height - canvasBox.height;
    const size = consoleSize(
      { width: Math.floor(room.width * ratio), height: Math.floor((room.height - others) * ratio) },
      { width: CELL_WIDTH, height: this.screenView.glyphHeight },
      COLUMNS,
      this.screenView.rowCount,
    );
    const width = `${size.width / ratio}px`;
    const height = `${size.height / ratio}px`;
    if (canvas.style.width !== width || canvas.style.height !== height) {
      canvas.style.width = width;
      canvas.style.height = height;
    }
    this.snapToDevicePixels(ratio);
  }

  // Moves the canvas by less than a device pixel so that its corner lies on
  // one: each of its cells then covers the same device pixels as the next.
  snapToDevicePixels(ratio) {
    const style = this.canvas.style;
    const box = this.canvas.getBoundingClientRect();
    const left = parseFloat(style.left) || 0;
    const top = parseFloat(style.top) || 0;
    const shift = (at) => (Math.round(at * ratio) - at * ratio) / ratio;
    const newLeft = `${left + shift(box.left + window.scrollX)}px`;
    const newTop = `${top + shift(box.top + window.scrollY)}px`;
    if (style.left !== newLeft) style.left = newLeft;
    if (style.top !== newTop) style.top = newTop;
  }
}

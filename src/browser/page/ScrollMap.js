// The squeezed scroll range of a very long drawn page.
//
// The engine lays a document out only up to a height of its own (about 2^24
// pixels), so a page whose rows are higher than a safe limit keeps a shorter
// document: its scroll range (0 to `R`) stands for the page's whole range (0
// to `V`). That range is cut into `J` pieces; inside a piece the view moves
// pixel for pixel (wheel, arrows, Page Up/Down reach every row), and at the
// border of two pieces the document's offset (virtual minus real place) grows
// by an even step, the real place falling back by that step. A jump (the
// scroll bar dragged, Home, End) takes the piece in proportion to the real
// place, so the ends of the scroll bar are the ends of the page.
//
// Pure functions of numbers: one function expression that returns them. The
// page layer gets it (PageLayer.js), the unit tests run it in a script engine.
(function () {
  'use strict';
  var PIECES = 64;  // pieces per real scroll range, at least
  function clamp(x, lo, hi) { return Math.max(lo, Math.min(hi, x)); }
  // The map of a virtual range [0, V] onto a real range [0, R] (pixels).
  function make(virtualMax, realMax) {
    var V = Math.max(0, Math.round(virtualMax)), R = Math.max(0, Math.round(realMax));
    if (V <= R || R < 1) return { V: Math.min(V, R), R: R, J: 1, X: 0 };
    return { V: V, R: R, J: Math.max(2, Math.ceil(PIECES * V / R)), X: V - R };
  }
  function offsetOfPiece(m, p) { return m.J > 1 ? Math.round(p * m.X / (m.J - 1)) : 0; }
  // The piece of a virtual place.
  function pieceAt(m, y) {
    return m.J > 1 ? clamp(Math.floor(clamp(y, 0, m.V) * m.J / m.V), 0, m.J - 1) : 0;
  }
  // The offset (virtual minus real) at a virtual place.
  function offsetAt(m, y) { return offsetOfPiece(m, pieceAt(m, y)); }
  function realOf(m, y) { y = clamp(y, 0, m.V); return y - offsetAt(m, y); }
  // The piece a jump to a real place takes: in proportion.
  function pieceForReal(m, r) {
    return m.J > 1 ? clamp(Math.floor(clamp(r, 0, m.R) * m.J / m.R), 0, m.J - 1) : 0;
  }
  function offsetForReal(m, r) { return offsetOfPiece(m, pieceForReal(m, r)); }
  function virtualOf(m, r) { r = clamp(r, 0, m.R); return r + offsetForReal(m, r); }
  // The row at a virtual place: rows of pitch P start at y0.
  function rowAt(y, y0, P, n) { return clamp(Math.floor((y - y0) / P), 0, Math.max(0, n - 1)); }
  // Where row pos starts, as a virtual place.
  function placeOfRow(pos, y0, P) { return y0 + pos * P; }
  return { make: make, pieceAt: pieceAt, offsetAt: offsetAt, realOf: realOf,
           offsetForReal: offsetForReal, virtualOf: virtualOf, rowAt: rowAt,
           placeOfRow: placeOfRow };
})

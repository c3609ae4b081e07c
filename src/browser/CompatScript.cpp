#include "browser/CompatScript.h"

namespace ruvaro::browser {

namespace {

// Kept as one raw string so that the layer ships inside the library.
constexpr const char* kSource = R"JS(
(function () {
  'use strict';
  if (window.__ruvaro) return;
  var R = window.__ruvaro = {};
  var PREFIX = '\u0001ruvaro:';
  function report(what) { console.log(PREFIX + what); }

  // ---- the current selection as an old-style text range -------------------
  function TextRange() {
    var sel = window.getSelection();
    this._text = sel ? sel.toString() : '';
    this._range = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
  }
  Object.defineProperty(TextRange.prototype, 'text', {
    get: function () { return this._text; },
    set: function (v) { this._text = String(v); }
  });
  TextRange.prototype.select = function () {
    var sel = window.getSelection();
    if (!sel || !this._range) return;
    sel.removeAllRanges();
    sel.addRange(this._range);
  };
  TextRange.prototype.execCommand = function (command, ui, value) {
    this.select();
    return document.execCommand(command, false, value);
  };
  var selection = {
    createRange: function () { return new TextRange(); },
    empty: function () { var s = window.getSelection(); if (s) s.removeAllRanges(); },
    clear: function () { this.empty(); }
  };
  Object.defineProperty(selection, 'type', {
    get: function () { var s = window.getSelection(); return s && !s.isCollapsed ? 'Text' : 'None'; }
  });
  if (!('selection' in Document.prototype)) {
    Object.defineProperty(Document.prototype, 'selection', {
      configurable: true, get: function () { return selection; }
    });
  }

  // ---- the clipboard as plain text ------------------------------------------
  // The view writes the text to the system clipboard (the empty text included,
  // which the copy command would leave out).
  // Only inside a user's gesture; the view checks for the click itself as well.
  var activation = navigator.userActivation;
  function copyText(text) {
    if (activation && !activation.isActive) return false;
    var e = window.event;
    if (!e || !e.isTrusted) return false;
    report('clip:' + text);
    return true;
  }
  R.copyText = copyText;
  // The copy command goes the same way: a script cannot copy a selection
  // behind the user's back within the engine's own grace time after a click.
  var nativeExec = Document.prototype.execCommand;
  Document.prototype.execCommand = function (command, ui, value) {
    var c = String(command).toLowerCase();
    if (c === 'copy' || c === 'cut') {
      var sel = window.getSelection();
      return copyText(sel ? sel.toString() : '');
    }
    return nativeExec.call(this, command, ui, value);
  };
  if (!window.clipboardData) {
    window.clipboardData = {
      setData: function (format, text) { return copyText(text == null ? '' : String(text)); },
      getData: function () { return ''; },
      clearData: function () { return copyText(''); }
    };
  }

  // ---- small leftovers -------------------------------------------------------
  if (!Node.prototype.removeNode) {
    Node.prototype.removeNode = function (deep) {
      var parent = this.parentNode;
      if (!parent) return this;
      if (!deep) { while (this.firstChild) parent.insertBefore(this.firstChild, this); }
      parent.removeChild(this);
      return this;
    };
  }
  if (typeof window.CollectGarbage !== 'function') window.CollectGarbage = function () {};

  // ---- style sheets ----------------------------------------------------------
  // Adds, after each style element, the rules Chromium drops from it:
  //  - 'keyword' values in quotes (position:'absolute') as plain keywords;
  //  - text-align:center centring the tables inside the block as well;
  //  - background-color:expression('c0,c1'.split(',')[rowIndex%n]) as
  //    nth-child rules: row k (counted from 0) takes colour k mod n. The rows
  //    of a table without explicit sections share one body, so the child
  //    index is the row index plus one.
  var EXPR = /background-color\s*:\s*expression\(\s*'([^']*)'\s*\.\s*split\(\s*'([^']*)'\s*\)\s*\[\s*rowIndex\s*%\s*(\d+)\s*\]\s*\)/;
  var QUOTED = /^\s*([-a-zA-Z]+)\s*:\s*'([^'{};]*)'\s*$/;
  function cleanSelector(s) { return s.replace(/<!--|-->/g, '').trim(); }
  function translateSheet(css) {
    var out = '';
    var rule = /([^{}]*)\{([^{}]*)\}/g, m;
    while ((m = rule.exec(css)) !== null) {
      var sel = cleanSelector(m[1]);
      if (!sel) continue;
      var body = m[2];
      var e = EXPR.exec(body);
      if (e) {
        var colours = e[1].split(e[2]), n = parseInt(e[3], 10);
        if (n > 0) {
          for (var k = 0; k < n; k++) {
            var parts = sel.split(',').map(function (s) { return s.trim() + ':nth-child(' + n + 'n+' + (k + 1) + ')'; });
            out += parts.join(',') + '{background-color:' + colours[k % colours.length].trim() + '}\n';
          }
        }
      }
      // Older engines centre a table inside a block whose text is centred.
      if (/(^|;)\s*text-align\s*:\s*center\s*(;|$)/i.test(body)) {
        out += sel.split(',').map(function (s) { return s.trim() + ' > table'; }).join(',') +
               '{margin-left:auto;margin-right:auto}\n';
      }
      var decls = body.split(';'), plain = [];
      for (var i = 0; i < decls.length; i++) {
        var q = QUOTED.exec(decls[i]);
        if (q) plain.push(q[1] + ':' + q[2]);
      }
      if (plain.length) out += sel + '{' + plain.join(';') + '}\n';
    }
    return out;
  }
  function translateStyles() {
    var styles = document.getElementsByTagName('style');
    for (var i = 0; i < styles.length; i++) {
      var s = styles[i];
      if (s.hasAttribute('data-ruvaro')) continue;
      var css = s.textContent;
      if (s.__ruvaroSeen === css) continue;
      s.__ruvaroSeen = css;
      var extra = translateSheet(css);
      var mine = s.__ruvaroExtra;
      if (!mine) {
        if (!extra) continue;
        mine = s.__ruvaroExtra = document.createElement('style');
        mine.setAttribute('data-ruvaro', '');
        s.parentNode.insertBefore(mine, s.nextSibling);
      }
      mine.textContent = extra;
    }
  }
  R.translateStyles = translateStyles;
  R.translateSheet = translateSheet;
  document.addEventListener('DOMContentLoaded', translateStyles);

  // ---- a double-click on a step's row ------------------------------------------
  // A data row's first cell reads "<ID> <operator>"; the header, final and
  // not-found rows have other first cells and are left alone. Reported as
  // "step:<ID>". Opening a page drops the document's listeners: begin()
  // puts this one back.
  function onDoubleClick(e) {
    var row = e.target;
    while (row && row.nodeName !== 'TR') row = row.parentNode;
    if (!row || !row.cells || !row.cells.length) return;
    var m = /^(\d+) [-+*]$/.exec(row.cells[0].textContent);
    if (m) report('step:' + m[1]);
  }
  function listenForSteps() { document.addEventListener('dblclick', onDoubleClick, true); }
  listenForSteps();
  // Brings the row of step id into view, if the page shows it.
  R.revealStep = function (id) {
    var rows = document.getElementsByTagName('tr'), key = String(id) + ' ';
    for (var i = 0; i < rows.length; i++) {
      var c = rows[i].cells;
      if (c && c.length && c[0].textContent.indexOf(key) === 0) {
        rows[i].scrollIntoView({block: 'center'});
        return true;
      }
    }
    return false;
  };

  // ---- the page loader ---------------------------------------------------------
  // begin(g) starts page g in place of whatever is shown; write(g, text) adds
  // text; end(g) closes it. The first piece is written at once and painted.
  // The next part of the text goes into the document in parts, about one a
  // second, each cut at the start of a table row and sized so that writing
  // and laying it out takes about that long, so the table grows on screen.
  // Every part lays the whole table out again, and for a long table that
  // costs far more than parsing: parts are written only while the document
  // holds less than PART_SHARE of the text known so far, and the rest then
  // goes in one write, laid out once. After every write the count of rows in
  // the document is reported.
  var page = { gen: -1 };
  var PART_MS = 1000;             // aimed time between parts
  var FIRST_PART = 1 << 20;       // characters of the first part after the first piece
  var PART_SHARE = 1 / 8;
  // Times (ms since the view's time origin) of the steps of the last page.
  R.trace = [];
  function mark(what) { R.trace.push(what + '@' + Math.round(performance.now())); }
  function countRows(text) {
    var n = 0;
    for (var at = text.indexOf('<tr'); at >= 0; at = text.indexOf('<tr', at + 3)) n++;
    return n;
  }
  R.begin = function (gen) {
    R.trace = [];
    mark('begin');
    page = { gen: gen, first: true, painted: false, closed: false, done: false, queue: [], busy: false,
             timer: 0, lastWrite: 0, part: FIRST_PART, rows: 0, written: 0, queued: 0 };
    document.open();
    mark('opened');
    document.addEventListener('DOMContentLoaded', translateStyles);
    listenForSteps();
  };
  R.write = function (gen, text) {
    if (gen !== page.gen) return;
    if (page.first) {
      page.first = false;
      mark('first');
      document.write(text);
      page.rows = countRows(text);
      page.written = text.length;
      mark('written');
      translateStyles();
      mark('styled');
      var p = page;
      requestAnimationFrame(function () {
        mark('frame');
        setTimeout(function () {
          if (p !== page) return;
          mark('shown');
          p.painted = true;
          p.lastWrite = 0;  // the first screen is up: the next part may go at once
          report('shown:' + gen);
          report('rows:' + gen + ':' + p.rows);
          pump(p);
        }, 0);
      });
      return;
    }
    page.queue.push(text);
    page.queued += text.length;
    pump(page);
  };
  R.end = function (gen) {
    if (gen !== page.gen) return;
    page.closed = true;
    if (page.first) { page.first = false; page.painted = true; report('shown:' + gen); }
    pump(page);
  };
  function pump(p) {
    if (p !== page || !p.painted || p.busy || p.done) return;
    if (!p.queue.length) {
      if (p.closed) finish(p);
      return;
    }
    if (p.timer) return;
    if (p.written >= (p.written + p.queued) * PART_SHARE) {
      // Enough shown in parts: the rest goes in one write once it is all here.
      if (p.closed) finish(p, takeAll(p));
      return;
    }
    var wait = p.lastWrite + PART_MS - performance.now();
    if (wait > 0) {
      p.timer = setTimeout(function () { p.timer = 0; pump(p); }, wait);
      return;
    }
    var size = Math.max(64 * 1024, Math.min(p.part, (p.written + p.queued) * PART_SHARE - p.written));
    var text = takeAll(p);
    var cut = text.length;
    if (text.length > size) {
      // At a row's start, so that the table grows by whole rows.
      cut = text.lastIndexOf('<tr', size);
      if (cut <= 0) cut = text.indexOf('<tr', size);
      if (cut <= 0) cut = text.length;
    }
    var part = cut < text.length ? text.slice(0, cut) : text;
    if (cut < text.length) { p.queue.push(text.slice(cut)); p.queued = text.length - cut; }
    if (!p.queue.length && p.closed) {
      finish(p, part);
      return;
    }
    p.busy = true;
    var started = performance.now();
    mark('part');
    document.write(part);
    p.written += part.length;
    p.rows += countRows(part);
    requestAnimationFrame(function () {
      setTimeout(function () {
        if (p !== page) return;
        var took = Math.max(1, performance.now() - started);
        // The next part: as much as fits in the aimed time, within limits.
        p.part = Math.max(64 * 1024, Math.min(p.part * 4, Math.round(p.part * PART_MS / took)));
        p.busy = false;
        p.lastWrite = performance.now();
        report('rows:' + p.gen + ':' + p.rows);
        pump(p);
      }, 0);
    });
  }
  function takeAll(p) {
    var text = p.queue.length === 1 ? p.queue[0] : p.queue.join('');
    p.queue = [];
    p.queued = 0;
    return text;
  }
  function finish(p, last) {
    if (p.done) return;
    p.done = true;
    if (p.timer) { clearTimeout(p.timer); p.timer = 0; }
    mark('flush');
    if (last) {
      document.write(last);
      p.rows += countRows(last);
    }
    mark('parsed');
    document.close();
    translateStyles();
    // Reading the height lays the whole page out before it is reported.
    if (document.body) void document.body.scrollHeight;
    mark('laidout');
    requestAnimationFrame(function () {
      setTimeout(function () { mark('loaded'); if (p === page) report('loaded:' + p.gen); }, 0);
    });
  }
})();
)JS";

}  // namespace

const QString& CompatScript() {
    static const QString source = QString::fromUtf8(kSource);
    return source;
}

}  // namespace ruvaro::browser

// The script layer the browser view puts in front of every report page.
//
// A function expression of two arguments: the squeezed scroll map's
// functions (ScrollMap.js, called) and the style sheet of the marks beside
// the rows (Marks.css, as text). The build joins the three files into the one
// script the view hands over (PageScripts.cmake); nothing is added at run
// time.
//
// It gives the report page, written for an older browser, the features it
// calls on in Chromium (document.selection, clipboardData, removeNode,
// expression() stripes, quoted keywords in its style sheet), streams pages
// in (begin/write/end) and draws long pages with only the rows in view.
(function (SCROLL_MAP, MARKS_CSS) {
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
    this._whole = TextRangeText(this) === WHOLE;
  }
  // The whole of a drawn page selected: the page holds only some of its
  // rows, so the text stands for "the whole page" and the program gives it.
  var WHOLE = '\u0001ruvaro:whole';
  function TextRangeText(range) {
    return R.wholeSelected && R.wholeSelected() ? WHOLE : range._text;
  }
  Object.defineProperty(TextRange.prototype, 'text', {
    get: function () { return this._whole ? WHOLE : this._text; },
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
    if (text === WHOLE || (R.wholeSelected && R.wholeSelected())) {
      report('whole:' + page.gen);
      return true;
    }
    var places = R.selectionPlaces && R.selectionPlaces();
    report(places ? 'copy:' + places : 'clip:' + text);
    return true;
  }
  // Ctrl+C on a drawn page: the page holds only some of its rows, so the
  // program gives the text of the whole page or of the selected places.
  function onCopy(e) {
    if (!e.isTrusted) return;
    var whole = R.wholeSelected && R.wholeSelected();
    var places = !whole && R.selectionPlaces && R.selectionPlaces();
    if (!whole && !places) return;
    e.preventDefault();
    report(whole ? 'whole:' + page.gen : 'copy:' + places);
  }
  // A press on the page's own menu buttons keeps the selection they act on.
  function onMenuPress(e) {
    var t = e.target;
    if (t && t.nodeName === 'INPUT' && t.type === 'button' && t.parentNode &&
        t.parentNode.nodeName === 'SPAN') e.preventDefault();
  }
  function listenForCopy() {
    document.addEventListener('copy', onCopy, true);
    document.addEventListener('mousedown', onMenuPress, true);
  }
  listenForCopy();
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
          // A drawn page's rows carry their row index mod n (data-s): these
          // rules come later and win over the child-index ones.
          for (var j = 0; j < n; j++) {
            out += sel.split(',').map(function (s) { return s.trim() + '[data-s="' + j + '"]'; }).join(',') +
                   '{background-color:' + colours[j % colours.length].trim() + '}\n';
          }
          R.stripes = n;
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
    addMarkStyle();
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
  var STEP_CELL = /^(\d+) [-+*]$/;
  function onDoubleClick(e) {
    var row = e.target;
    while (row && row.nodeName !== 'TR') row = row.parentNode;
    if (!row || !row.cells || !row.cells.length) return;
    var m = STEP_CELL.exec(row.cells[0].textContent);
    if (!m) return;
    // With the row's place and its cells as shown: the program acts only on
    // the step the row shows.
    var pos = V ? (row.__pos !== undefined ? row.__pos : -1) : row.rowIndex - 1;
    var cells = [];
    for (var i = 1; i < row.cells.length; i++) cells.push(row.cells[i].textContent);
    report('step:' + page.gen + ':' + (V ? V.listing : 0) + ':' + pos + ':' + m[1] + ':' + cells.join('\t'));
  }
  function listenForSteps() {
    document.addEventListener('dblclick', onDoubleClick, true);
    document.addEventListener('contextmenu', onRowMenu, false);
    document.addEventListener('click', onMenuGone, true);
  }

  // ---- 大写金额 in the page's right-click menu --------------------------------
  // On a step's row the page's own menu (复制, 全选, drawn by the page in its
  // first span) gets, right under it, the row's amount and result in capital
  // figures: "capital:<gen>:<listing>:<place>:<ID>:<1 amount | 2 result>".
  // The items are drawn beside the page's menu, never in the page: its text
  // and its menu stay as written.
  var CAPITAL_ITEMS = [['数据大写金额', 1], ['结果大写金额', 2]];
  var rowMenu = null;
  function dropRowMenu() {
    if (rowMenu && rowMenu.parentNode) rowMenu.parentNode.removeChild(rowMenu);
    rowMenu = null;
  }
  function onMenuGone() { setTimeout(function () {
    var span = document.getElementsByTagName('span')[0];
    if (!span || !span.childNodes.length) dropRowMenu();
  }, 0); }
  function onRowMenu(e) {
    dropRowMenu();
    var row = e.target;
    while (row && row.nodeName !== 'TR') row = row.parentNode;
    if (!row || !row.cells || !row.cells.length) return;
    var m = STEP_CELL.exec(row.cells[0].textContent);
    var span = document.getElementsByTagName('span')[0];
    if (!m || !span || !span.childNodes.length) return;
    var pos = V ? (row.__pos !== undefined ? row.__pos : -1) : row.rowIndex - 1;
    var where = page.gen + ':' + (V ? V.listing : 0) + ':' + pos + ':' + m[1] + ':';
    var box = document.createElement('div');
    box.setAttribute('data-ruvaro', 'capital');
    var at = span.getBoundingClientRect();
    box.style.cssText = 'position:absolute;z-index:2147483647;text-align:left;left:' +
      (at.left + window.scrollX) + 'px;top:' + (at.bottom + window.scrollY) + 'px';
    CAPITAL_ITEMS.forEach(function (item) {
      // Buttons, not inputs: the page's own script counts its inputs.
      var b = document.createElement('button');
      b.textContent = item[0];
      b.style.cssText = 'display:block;font:inherit;background:#FFFFFF;color:#000000';
      b.onmouseover = function () { b.style.backgroundColor = '#B5BED6'; b.style.color = '#FFFFFF'; };
      b.onmouseout = function () { b.style.backgroundColor = '#FFFFFF'; b.style.color = '#000000'; };
      b.onmousedown = function (ev) { ev.preventDefault(); };
      b.onclick = function (ev) {
        if (!ev.isTrusted) return;
        report('capital:' + where + item[1]);
      };
      box.appendChild(b);
    });
    rowMenu = box;
    document.documentElement.appendChild(box);
    // Above the page's menu where there is no room under it.
    var h = box.getBoundingClientRect().height;
    if (at.bottom + h > window.innerHeight && at.top - h >= 0) box.style.top = (at.top - h + window.scrollY) + 'px';
  }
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


  // ---- a drawn page: the rows in view, the space of the others --------------
  // The program shows a long page as its head, its first rows and its tail
  // rows (begin/write/end), then tells how many data rows the page has
  // (drawn). From then on the table holds the header, the tail rows and only
  // the data rows in view plus a margin; the height of the others is kept by
  // spacer rows, so the scroll bar has the page's whole length. Rows are
  // asked for by position ("need:<gen>:<listing>:<first>:<count>", the
  // listing being the number of the program's list of the page's rows that
  // the page shows: 0 as written, then the number of each relist) and come
  // back as table rows (rows()). While a selection is being made or exists, no row
  // inside it leaves the table. The place in the page is reported
  // ("at:<gen>:<row>:<offset>") so that it can be shown again.
  var BLOCK = 100;          // rows asked for at a time
  var MARGIN = 30;          // rows drawn beyond the view on each side
  var AHEAD = 2 * BLOCK;    // rows asked for beyond the drawn ones
  var KEEP_BLOCKS = 80;     // blocks of rows kept by the page
  var FILL_LIMIT = 5000;    // rows of a selection filled in completely
  // Rows higher than this together are shown squeezed: the document keeps
  // this height for them and its scroll range stands for the whole page's.
  var SQUEEZE_DEFAULT = 1 << 23;
  var SQUEEZE_LIMIT = SQUEEZE_DEFAULT;
  var SQ = SCROLL_MAP();
  var V = null;
  // listing: the program's list the page shows now; a listing other than 0
  // means the rows written with the page's text are no longer the page's
  // (a page shown again after its page process ended): they only give the
  // rows' pitch, and go.
  R.drawn = function (gen, rows, tailRows, listing) {
    if (gen !== page.gen) return;
    page.drawn = { gen: gen, n: rows, tailRows: tailRows, sizes: null, tail: null, at: null, reveal: -1,
                   started: false, listing: listing || 0 };
    if (page.done) startDrawn(page);
  };
  function forPage(gen) {
    return gen === page.gen && page.drawn ? page.drawn : null;
  }
  // Candidate texts per column: the header cells grow to the widest of them,
  // so the columns have the width the whole page's rows give them.
  R.sizes = function (gen, texts) {
    var d = forPage(gen);
    if (!d) return;
    d.sizes = texts;
    if (V && V.d === d) applySizes();
  };
  R.tail = function (gen, html) {
    var d = forPage(gen);
    if (!d) return;
    d.tail = html;
    if (V && V.d === d) applyTail();
  };
  R.rows = function (gen, listing, first, html) {
    if (!V || V.d.gen !== gen || V.listing !== listing) return;
    var rows = parseRows(html);
    var b = Math.floor(first / BLOCK);
    for (var i = 0; i < rows.length; i++) place(rows[i], first + i);
    V.cache.set(b, rows);
    V.pending.delete(b);
    update();
  };
  // Shows row pos at the given offset from the top of the view.
  R.scrollToRow = function (gen, pos, offset) {
    var d = forPage(gen);
    if (!d) return;
    d.at = [pos, offset];
    if (V && V.d === d) applyAt();
  };
  // Brings row pos into the middle of the view.
  R.revealRow = function (gen, pos) {
    var d = forPage(gen);
    if (!d) return;
    d.reveal = pos;
    if (V && V.d === d) applyReveal();
  };
  function parseRows(html) {
    var t = document.createElement('template');
    t.innerHTML = html;
    return Array.prototype.slice.call(t.content.querySelectorAll('tr'));
  }
  function stripe(tr, index) {
    tr.setAttribute('data-s', String(index % (R.stripes || 2)));
  }
  function place(tr, pos) {
    tr.__pos = pos;
    stripe(tr, pos + 1);
  }
  function startDrawn(p) {
    var d = p.drawn;
    if (!d || d.started) return;
    d.started = true;
    var table = document.querySelector('table.D') || document.getElementsByTagName('table')[0];
    if (!table || !table.tBodies.length) return;
    var body = table.tBodies[0];
    var all = Array.prototype.slice.call(body.rows);
    // The tail rows of the text: as many as the page has, unless the text
    // is of an older listing (its tail rows are those after its last step).
    var textTail = d.tailRows;
    if (d.listing) {
      textTail = 0;
      while (textTail < all.length - 1 && !STEP_CELL.test(all[all.length - 1 - textTail].cells[0].textContent))
        textTail++;
    }
    if (all.length < 1 + textTail) return;
    var header = all[0];
    var tail = all.slice(all.length - textTail);
    var drawnRows = all.slice(1, all.length - textTail);
    V = { d: d, n: d.n, table: table, body: body, header: header, tail: tail, rows: new Map(),
          cache: new Map(), pending: new Set(), P: 0, gapless: 0, y0: 0, mouse: false,
          at: '', atTimer: 0, queued: false, X: 0, off: 0, lastR: 0, goto: -1, listing: d.listing };
    // Rows and spacers change in step: the engine must not move the view
    // to follow them.
    document.documentElement.style.overflowAnchor = 'none';
    if (document.body) document.body.style.overflowAnchor = 'none';
    stripe(header, 0);
    for (var i = 0; i < drawnRows.length; i++) { place(drawnRows[i], i); V.rows.set(i, drawnRows[i]); }
    for (var j = 0; j < tail.length; j++) stripe(tail[j], d.n + 1 + j);
    // The pitch with the columns as wide as the whole page makes them: rows
    // of an older listing are measured only now, and narrower columns may
    // wrap their cells.
    if (d.sizes) widen();
    measure();
    if (d.listing) {
      // Rows of an older listing: measured, then gone; the page's rows come
      // from the program.
      V.rows.forEach(function (tr) { tr.parentNode && tr.parentNode.removeChild(tr); });
      V.rows = new Map();
    }
    if (d.sizes) applySizes();
    if (d.tail) applyTail();
    listenForDrawing();
    update();
    if (d.at) applyAt();
    if (d.reveal >= 0) applyReveal();
  }
  var listening = false;
  function listenForDrawing() {
    if (listening) return;
    listening = true;
    window.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    window.addEventListener('mousedown', function (e) { if (V && e.button === 0) V.mouse = true; }, true);
    window.addEventListener('mouseup', function () { if (V) { V.mouse = false; schedule(); } }, true);
    window.addEventListener('blur', function () { if (V) V.mouse = false; });
    document.addEventListener('selectionchange', schedule);
  }
  function measure() {
    // The pitch of a data row: from the top of a drawn row to the top of
    // what follows it (the next row, or the first tail row after the last).
    var pair = null;
    V.rows.forEach(function (tr, pos) {
      if (pair) return;
      var next = tr.nextElementSibling;
      if (next && (next.__pos === pos + 1 || (next === V.tail[0] && pos === V.n - 1))) pair = [tr, next];
    });
    if (!pair) return;  // the pitch measured before stands
    var a = pair[0].getBoundingClientRect(), b = pair[1].getBoundingClientRect();
    V.P = b.top - a.top;
    V.gapless = a.height;
    // Row 0 starts one row spacing below the header (rows of a squeezed
    // page sit the offset higher in the document than on the page).
    V.y0 = V.header.getBoundingClientRect().bottom + window.scrollY + (V.P - V.gapless);
    V.X = Math.max(0, V.n * V.P - SQUEEZE_LIMIT);
    if (!V.X) V.off = 0;
  }
  // True when the view shows the end of the page: it is kept there when the
  // page's height changes under it.
  // Scrolls the view to y. The engine takes no absolute place beyond 2^24
  // pixels from script: far places are reached in steps.
  function scrollToY(y) {
    if (V && V.X) { V.goto = y; update(); return; }
    realScrollTo(y);
  }
  function realScrollTo(y) {
    for (var i = 0; i < 8; i++) {
      var delta = y - window.scrollY;
      if (Math.abs(delta) < 1) break;
      window.scrollBy(0, Math.max(-8000000, Math.min(8000000, delta)));
    }
  }
  // The height the document scrolls in: the view's less a horizontal scroll
  // bar, so that the real scroll range ends where the engine ends it.
  function viewHeight() {
    var el = document.scrollingElement || document.documentElement;
    return el.clientHeight || window.innerHeight;
  }
  function atEnd() {
    return window.scrollY > 0 && window.scrollY + viewHeight() >= document.documentElement.scrollHeight - 1;
  }
  function keepEnd(was) {
    if (was && !atEnd()) realScrollTo(document.documentElement.scrollHeight);
  }
  // The place on the page the view shows at its top (on a squeezed page
  // the real scroll place plus the offset).
  function pageY() { return window.scrollY + (V ? V.off : 0); }
  // The map of a squeezed page for the view's present height.
  function squeezeMap() {
    var real = document.documentElement.scrollHeight - viewHeight();
    return SQ.make(real + V.X, real);
  }
  // Where the view is on a squeezed page after a scroll: a small step moves
  // it pixel for pixel, a jump (or an end of the scroll range) in
  // proportion. While a selection is being made or exists the offset stays
  // as long as the real place can hold the page place, so that the rows
  // kept for it stay where they are. Sets the offset and returns the real
  // place the view must take, or -1 when it stays.
  function follow() {
    if (!V.X) return -1;
    var m = squeezeMap(), r = window.scrollY, y, off;
    if (V.goto >= 0) {
      y = Math.max(0, Math.min(m.V, V.goto));
      V.goto = -1;
      off = SQ.offsetAt(m, y);
    } else {
      var step = r - V.lastR;
      if (step === 0 && r > 0 && r < m.R) return -1;
      // Scroll events come once a frame: several steps of a busy frame
      // come as one. A jump is longer than that: the scroll bar's thumb
      // moved by a pixel moves the real place by far more.
      var jump = Math.max(3 * window.innerHeight, m.R / m.J / 4);
      if (r <= 0 || r >= m.R || Math.abs(step) >= jump) {
        y = SQ.virtualOf(m, r);
        off = y - r;
      } else {
        y = Math.max(0, Math.min(m.V, V.lastR + V.off + step));
        off = SQ.offsetAt(m, y);
        var sel = window.getSelection();
        var held = V.mouse || (sel && !sel.isCollapsed);
        // Kept only clear of the ends of the real range: small steps must
        // not reach an end there before the page's end.
        if (held && y - V.off >= jump && y - V.off <= m.R - jump) off = V.off;
      }
    }
    V.off = off;
    return Math.abs(y - off - r) >= 0.5 ? y - off : -1;
  }
  // The header cells take the columns' widest texts (V.d.sizes).
  function widen() {
    var texts = V.d.sizes, cells = V.header.cells;
    if (!document.getElementById('ruvaro-sizes')) {
      var st = document.createElement('style');
      st.id = 'ruvaro-sizes';
      st.setAttribute('data-ruvaro', '');
      st.textContent = 'td[data-w]::after{content:attr(data-w);display:block;height:0;overflow:hidden;' +
                       'visibility:hidden;white-space:pre}';
      document.head.appendChild(st);
    }
    for (var i = 0; i < cells.length && i < texts.length; i++) {
      if (texts[i]) cells[i].setAttribute('data-w', texts[i]); else cells[i].removeAttribute('data-w');
    }
  }
  function applySizes() {
    var wasAtEnd = atEnd();
    // The row at the top of the view stays there when the columns' widths
    // change the rows' pitch.
    var topY = pageY() - V.y0, topPos = V.P ? Math.floor(topY / V.P) : 0;
    var topOffset = topY - topPos * V.P;
    widen();
    // The first data row may now sit elsewhere (a taller header).
    measure();
    spacers();
    if (topY > 0 && !wasAtEnd) scrollToY(V.y0 + topPos * V.P + topOffset);
    keepEnd(wasAtEnd);
    update();
  }
  function applyTail() {
    var rows = parseRows(V.d.tail);
    var before = V.tail.length ? V.tail[0] : null;
    for (var i = 0; i < rows.length; i++) {
      stripe(rows[i], V.n + 1 + i);
      V.body.insertBefore(rows[i], before);
    }
    for (var k = 0; k < V.tail.length; k++) V.tail[k].parentNode && V.tail[k].parentNode.removeChild(V.tail[k]);
    V.tail = rows;
    V.d.tail = null;
    spacers();
  }
  function applyAt() {
    var at = V.d.at;
    V.d.at = null;
    if (!V.P) return;
    scrollToY(V.y0 + at[0] * V.P + at[1]);
    update();
  }
  function applyReveal() {
    var pos = V.d.reveal;
    V.d.reveal = -1;
    if (!V.P) return;
    scrollToY(V.y0 + pos * V.P + V.P / 2 - window.innerHeight / 2);
    update();
  }
  function schedule() {
    // Drawn in the same frame the scroll is painted in.
    update();
  }
  function clampPos(x) { return Math.max(0, Math.min(V.n, x)); }
  // The rows a selection spans, [from, to), or null when there is none (or
  // when it holds the whole table: its text then comes from the program).
  function selectionSpan() {
    var sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    if (sel.isCollapsed) {
      // A caret in a row keeps its row, so that a shift+click far away
      // still selects from it.
      var c = sel.getRangeAt(0).startContainer;
      while (c && c.nodeName !== 'TR') c = c.parentNode;
      return c && c.__pos !== undefined ? [c.__pos, c.__pos + 1] : null;
    }
    if (sel.containsNode(V.table, false)) return null;
    var r = sel.getRangeAt(0);
    var a = posOf(r.startContainer, true), b = posOf(r.endContainer, false);
    if (a > b) { var x = a; a = b; b = x; }
    return [clampPos(a), clampPos(b + 1)];
  }
  function posOf(node, start) {
    var n = node;
    while (n && n.nodeName !== 'TR') n = n.parentNode;
    if (!n) {
      // Outside the table: before it or after it.
      var pos = node.compareDocumentPosition ? node.compareDocumentPosition(V.table) : 0;
      return (pos & Node.DOCUMENT_POSITION_FOLLOWING) ? -1 : V.n;
    }
    if (n.__pos !== undefined) return n.__pos;
    if (n.__part) n = n.__part;
    if (n.__gap) return start ? n.__gap[0] : n.__gap[1] - 1;
    if (n === V.header) return -1;
    return V.n;
  }
  function request(from, to) {
    from = clampPos(from); to = clampPos(to);
    for (var b = Math.floor(from / BLOCK); b * BLOCK < to; b++) {
      if (V.cache.has(b) || V.pending.has(b)) continue;
      V.pending.add(b);
      report('need:' + V.d.gen + ':' + V.listing + ':' + (b * BLOCK) + ':' + BLOCK);
    }
  }
  function cachedRow(pos) {
    var block = V.cache.get(Math.floor(pos / BLOCK));
    return block ? block[pos % BLOCK] : null;
  }
  function update() {
    if (!V || !V.P) return;
    var wasAtEnd = atEnd();
    var goReal = follow();
    var top = goReal >= 0 ? goReal + V.off : pageY(), h = window.innerHeight;
    var first = Math.floor((top - V.y0) / V.P), last = Math.ceil((top + h - V.y0) / V.P);
    var from = clampPos(first - MARGIN), to = clampPos(last + MARGIN);
    request(from - AHEAD, to + AHEAD);
    var keep = selectionSpan();
    var fill = keep && keep[1] - keep[0] <= FILL_LIMIT;
    if (fill) request(keep[0], keep[1]);
    // Rows that leave: out of the view's range, out of any selection, and
    // never while the mouse is making one.
    if (!V.mouse) {
      V.rows.forEach(function (tr, pos) {
        if (pos >= from && pos < to) return;
        if (keep && pos >= keep[0] && pos < keep[1]) return;
        tr.parentNode && tr.parentNode.removeChild(tr);
        V.rows.delete(pos);
      });
    }
    var want = [];
    for (var p = from; p < to; p++) if (!V.rows.has(p)) want.push(p);
    if (fill) for (var q = keep[0]; q < keep[1]; q++) if ((q < from || q >= to) && !V.rows.has(q)) want.push(q);
    var added = false;
    if (want.length) {
      want.sort(function (x, y) { return x - y; });
      var order = Array.from(V.rows.keys()).sort(function (x, y) { return x - y; });
      for (var i = 0; i < want.length; i++) {
        var tr = cachedRow(want[i]);
        if (!tr) continue;
        insertRow(tr, want[i], order);
        added = true;
      }
    }
    spacers();
    if (goReal >= 0) realScrollTo(goReal);
    else keepEnd(wasAtEnd);
    if (V.X) V.lastR = window.scrollY;
    reportAt();
    void added;
    trimCache(from, to);
  }
  // Puts row pos into the table after the drawn row before it (so that the
  // spacer after that row shrinks and stays), or before the first tail row.
  function insertRow(tr, pos, order) {
    var lo = 0, hi = order.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (order[mid] < pos) lo = mid + 1; else hi = mid; }
    var prev = lo > 0 ? V.rows.get(order[lo - 1]) : V.header;
    var nextPos = lo < order.length ? order[lo] : -1;
    if (lo > 0 && order[lo - 1] === pos - 1) {
      V.body.insertBefore(tr, prev.nextSibling);
    } else if (nextPos === pos + 1) {
      V.body.insertBefore(tr, V.rows.get(nextPos));
    } else if (nextPos >= 0) {
      V.body.insertBefore(tr, V.rows.get(nextPos));
    } else {
      V.body.insertBefore(tr, V.tail[0]);
    }
    V.rows.set(pos, tr);
    order.splice(lo, 0, pos);
  }
  function makeSpacer() {
    var tr = document.createElement('tr');
    tr.style.backgroundColor = 'transparent';
    var td = document.createElement('td');
    td.colSpan = V.header.cells.length || 1;
    td.style.padding = '0';
    td.style.border = '0';
    tr.appendChild(td);
    return tr;
  }
  // The engine keeps a table row below a height of its own: a spacer higher
  // than SPACER_PART is that many rows (parts) of at most SPACER_PART each.
  var SPACER_PART = 1 << 19;
  function sizeSpacer(sp, gap, less) {
    var spacing = V.P - V.gapless;
    var total = Math.max(0, gap * V.P - spacing - (less || 0));
    var parts = sp.__parts || (sp.__parts = []);
    var count = Math.max(1, Math.ceil(total / SPACER_PART));
    // Each further part brings a row spacing of its own.
    var inner = Math.max(0, total - (count - 1) * spacing);
    while (parts.length < count - 1) {
      var extra = makeSpacer();
      extra.__part = sp;
      var after = parts.length ? parts[parts.length - 1] : sp;
      after.parentNode.insertBefore(extra, after.nextSibling);
      parts.push(extra);
    }
    while (parts.length > count - 1) {
      var gone = parts.pop();
      gone.parentNode && gone.parentNode.removeChild(gone);
    }
    var each = inner / count;
    sp.firstChild.style.height = each + 'px';
    for (var i = 0; i < parts.length; i++) {
      parts[i].firstChild.style.height = each + 'px';
      parts[i].style.display = sp.style.display;
    }
  }
  function removeSpacer(sp) {
    var parts = sp.__parts || [];
    for (var i = 0; i < parts.length; i++) parts[i].parentNode && parts[i].parentNode.removeChild(parts[i]);
    sp.parentNode && sp.parentNode.removeChild(sp);
  }
  function inSelection(node) {
    var sel = window.getSelection();
    return sel && sel.rangeCount && sel.containsNode(node, true);
  }
  // Between every two drawn rows (and before the first, after the last) one
  // spacer row as high as the rows missing there.
  function spacers() {
    var prev = -1, found = [], gaps = [];
    var node = V.header.nextSibling;
    function settle(before, next) {
      var gap = next - prev - 1;
      if (gap > 0) {
        var sp = found.length ? found.shift() : null;
        if (!sp) { sp = makeSpacer(); V.body.insertBefore(sp, before); }
        sp.__gap = [prev + 1, next];
        sp.style.display = '';
        gaps.push(sp);
      }
      for (var i = 0; i < found.length; i++) {
        if (inSelection(found[i])) { found[i].style.display = 'none'; found[i].__gap = [next, next]; sizeSpacer(found[i], 0); }
        else removeSpacer(found[i]);
      }
      found = [];
    }
    while (node && node !== V.tail[0]) {
      var nextNode = node.nextSibling;
      if (node.__pos !== undefined) { settle(node, node.__pos); prev = node.__pos; }
      else if (node.__gap) found.push(node);
      else if (node.__part) { /* a part of the spacer before it */ }
      node = nextNode;
    }
    settle(V.tail[0], V.n);
    // On a squeezed page the missing rows above the view take the offset
    // less, those below it the rest of the squeeze: from the first spacer
    // down and from the last one up, each as far as its rows' height goes
    // (a row kept far away, a selection's caret, leaves only a short spacer
    // before or after it).
    var less = gaps.map(function () { return 0; });
    function room(i) { return Math.max(0, (gaps[i].__gap[1] - gaps[i].__gap[0]) * V.P - (V.P - V.gapless)) - less[i]; }
    var above = V.off, below = V.X - V.off, i, t;
    for (i = 0; i < gaps.length && above > 0; i++) { t = Math.min(above, room(i)); less[i] += t; above -= t; }
    for (i = gaps.length - 1; i >= 0 && below > 0; i--) { t = Math.min(below, room(i)); less[i] += t; below -= t; }
    for (i = 0; i < gaps.length; i++) sizeSpacer(gaps[i], gaps[i].__gap[1] - gaps[i].__gap[0], less[i]);
  }
  function trimCache(from, to) {
    if (V.cache.size <= KEEP_BLOCKS) return;
    var centre = Math.floor((from + to) / 2 / BLOCK);
    var blocks = Array.from(V.cache.keys()).sort(function (x, y) {
      return Math.abs(y - centre) - Math.abs(x - centre);
    });
    for (var i = 0; i < blocks.length && V.cache.size > KEEP_BLOCKS; i++) {
      var rows = V.cache.get(blocks[i]), inUse = false;
      for (var k = 0; k < rows.length; k++) if (rows[k].parentNode) { inUse = true; break; }
      if (!inUse) V.cache.delete(blocks[i]);
    }
  }
  function reportAt() {
    var y = pageY() - V.y0;
    var pos = Math.max(0, Math.floor(y / V.P));
    var at = V.d.gen + ':' + pos + ':' + Math.round(y - pos * V.P);
    if (at === V.at) return;
    V.at = at;
    if (V.atTimer) return;
    // A timer of a page given up reports nothing for the next one.
    var v = V;
    v.atTimer = setTimeout(function () { v.atTimer = 0; if (v === V) report('at:' + v.at); }, 100);
  }
  // ---- a page brought up to date in place --------------------------------------
  // The place shown, [first data row at the top of the view, the view's
  // offset from that row's top, 1 when the view shows the page's end], or
  // null while the mouse is making a selection or the page is not all there.
  function wholeGeometry() {
    var table = document.querySelector('table.D') || document.getElementsByTagName('table')[0];
    if (!table || !table.tBodies.length) return null;
    var rows = table.tBodies[0].rows;
    if (rows.length < 3) return null;
    var a = rows[1].getBoundingClientRect(), b = rows[2].getBoundingClientRect();
    return { table: table, P: b.top - a.top, gapless: a.height, y0: a.top + window.scrollY };
  }
  function endShown() {
    var el = document.scrollingElement || document.documentElement;
    return window.scrollY + viewHeight() >= el.scrollHeight - 2;
  }
  R.place = function (gen) {
    if (gen !== page.gen || !page.done || (V && V.mouse)) return null;
    var g = V && V.P ? V : wholeGeometry();
    if (!g || !g.P) return null;
    // On a squeezed page the place on the page, not the real scroll place.
    var y = (g === V ? pageY() : window.scrollY) - g.y0;
    var pos = Math.max(0, Math.floor(y / g.P));
    return [pos, y - pos * g.P, endShown() ? 1 : 0];
  };
  // The same page with n data rows now: its tail rows, and blocks of fresh
  // rows ([first, table text], each a whole BLOCK from a multiple of it) for
  // the place to show: row pos at offset, or the end when follow. Every row
  // drawn before goes; the view is drawn once, at its place.
  R.relist = function (gen, listing, n, tailRows, tailHtml, pos, offset, follow, blocks) {
    if (gen !== page.gen || !page.done || (V && V.mouse)) return false;
    if (!V) {
      // A page written whole becomes a drawn one.
      var g = wholeGeometry();
      if (!g || !g.P) return false;
      var body = g.table.tBodies[0];
      page.drawn = { gen: gen, n: n, tailRows: tailRows, sizes: null, tail: null, at: null, reveal: -1,
                     started: true };
      V = { d: page.drawn, n: n, table: g.table, body: body, header: body.rows[0], tail: [], rows: new Map(),
            cache: new Map(), pending: new Set(), P: g.P, gapless: g.gapless, y0: 0, mouse: false,
            at: '', atTimer: 0, queued: false, X: 0, off: 0, lastR: 0, goto: -1, listing: 0 };
      document.documentElement.style.overflowAnchor = 'none';
      if (document.body) document.body.style.overflowAnchor = 'none';
      stripe(V.header, 0);
      listenForDrawing();
    }
    // A selection in the rows that go goes with them.
    var sel = window.getSelection();
    if (sel && sel.rangeCount && V.table.contains(sel.getRangeAt(0).commonAncestorContainer)) sel.removeAllRanges();
    while (V.header.nextSibling) V.body.removeChild(V.header.nextSibling);
    V.rows = new Map(); V.cache = new Map(); V.pending = new Set();
    V.listing = V.d.listing = listing;
    V.n = V.d.n = n; V.d.tailRows = tailRows; V.d.tail = null;
    // The new length may squeeze the page, or no longer.
    V.X = Math.max(0, V.n * V.P - SQUEEZE_LIMIT);
    if (!V.X) V.off = 0;
    V.tail = parseRows(tailHtml);
    for (var j = 0; j < V.tail.length; j++) { stripe(V.tail[j], n + 1 + j); V.body.appendChild(V.tail[j]); }
    for (var i = 0; i < blocks.length; i++) {
      var rows = parseRows(blocks[i][1]), first = blocks[i][0];
      for (var k = 0; k < rows.length; k++) place(rows[k], first + k);
      V.cache.set(Math.floor(first / BLOCK), rows);
    }
    V.y0 = V.header.getBoundingClientRect().bottom + window.scrollY + (V.P - V.gapless);
    spacers();
    // The end of the page (on a squeezed page the range it stands for).
    var bottom = function () { return document.documentElement.scrollHeight - viewHeight() + V.X; };
    scrollToY(follow ? bottom() : V.y0 + pos * V.P + offset);
    update();
    if (follow) scrollToY(bottom());
    return true;
  };
  // Marks beside a row (Marks.css): drawn by the style sheet from the row's
  // classes, never part of the page's text.
  function addMarkStyle() {
    if (!document.head || document.getElementById('ruvaro-marks')) return;
    var st = document.createElement('style');
    st.id = 'ruvaro-marks';
    st.setAttribute('data-ruvaro', '');
    st.textContent = MARKS_CSS;
    document.head.appendChild(st);
  }
  // The whole table selected: its text is the program's to give.
  R.wholeSelected = function () {
    var sel = window.getSelection();
    return !!(V && sel && !sel.isCollapsed && sel.containsNode(V.table, false));
  };
  // The ends of the selection on a drawn page, by place:
  // "<gen>:<listing>:<row>:<cell>:<offset>:<row>:<cell>:<offset>", rows
  // counted as the program counts them (-1 the header, the data rows from 0,
  // then the tail rows), offsets in characters of the cell's text; an end
  // before the table is -1:0:0, one after it the row after the last. Null
  // when there is no selection in the table.
  R.selectionPlaces = function () {
    if (!V) return null;
    var sel = window.getSelection();
    if (!sel || sel.isCollapsed || !sel.rangeCount) return null;
    var r = sel.getRangeAt(0);
    if (!r.intersectsNode(V.table)) return null;
    var a = boundary(r.startContainer, r.startOffset), b = boundary(r.endContainer, r.endOffset);
    return V.d.gen + ':' + V.listing + ':' + a.join(':') + ':' + b.join(':');
  };
  function rowPlace(tr) {
    if (tr.__pos !== undefined) return tr.__pos;
    if (tr === V.header) return -1;
    var t = V.tail.indexOf(tr);
    if (t >= 0) return V.n + t;
    if (tr.__part) tr = tr.__part;
    if (tr.__gap) return tr.__gap[0];
    return null;
  }
  function boundary(node, offset) {
    var cell = node;
    while (cell && cell.nodeName !== 'TD' && cell.nodeName !== 'TH') cell = cell.parentNode;
    if (cell && cell.parentNode && V.body === cell.parentNode.parentNode) {
      var tr = cell.parentNode, pos = rowPlace(tr);
      if (pos !== null && (tr.__gap || tr.__part)) return [pos, 0, 0];
      if (pos !== null) {
        var part = document.createRange();
        part.selectNodeContents(cell);
        part.setEnd(node, offset);
        return [pos, cell.cellIndex, part.toString().length];
      }
    }
    if (node.nodeName === 'TR' && node.parentNode === V.body) {
      var at = rowPlace(node);
      if (at !== null) return [at, node.__gap || node.__part ? 0 : offset, 0];
    }
    if (node === V.body) {
      // Between rows: the start of the row after.
      for (var k = offset; k < node.childNodes.length; k++) {
        var next = node.childNodes[k];
        if (next.nodeName === 'TR' && rowPlace(next) !== null) return [rowPlace(next), 0, 0];
      }
      return [V.n + V.tail.length, 0, 0];
    }
    if (node === V.table) return offset === 0 ? [-1, 0, 0] : [V.n + V.tail.length, 0, 0];
    var before = node.compareDocumentPosition(V.table) & Node.DOCUMENT_POSITION_FOLLOWING;
    if (node.contains && node.contains(V.table)) before = offset <= Array.prototype.indexOf.call(node.childNodes, topChild(node, V.table));
    return before ? [-1, 0, 0] : [V.n + V.tail.length, 0, 0];
  }
  // The child of node that holds el.
  function topChild(node, el) {
    while (el && el.parentNode !== node) el = el.parentNode;
    return el;
  }
  // For the tests and benchmarks: the squeezed map and the place on the page.
  R.scrollMap = SQ;
  R.pageY = function () { return V ? pageY() : window.scrollY; };
  R.squeeze = function () { return V ? V.X : 0; };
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
  // squeeze: the height above which a drawn page is squeezed (0: the
  // engine's safe limit).
  R.begin = function (gen, squeeze) {
    V = null;
    SQUEEZE_LIMIT = squeeze > 0 ? squeeze : SQUEEZE_DEFAULT;
    R.trace = [];
    mark('begin');
    page = { gen: gen, first: true, painted: false, closed: false, done: false, queue: [], busy: false,
             timer: 0, lastWrite: 0, part: FIRST_PART, rows: 0, written: 0, queued: 0 };
    document.open();
    mark('opened');
    // Opening the document took every listener off it and off the window.
    document.addEventListener('DOMContentLoaded', translateStyles);
    listenForSteps();
    listenForCopy();
    listening = false;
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
    if (p.drawn) startDrawn(p);
    // Reading the height lays the whole page out before it is reported.
    if (document.body) void document.body.scrollHeight;
    mark('laidout');
    requestAnimationFrame(function () {
      setTimeout(function () { mark('loaded'); if (p === page) report('loaded:' + p.gen); }, 0);
    });
  }
})

// The frame tracer of the benchmarks, put into the page by the benchmark:
// while scrolling, the time between frames, and each frame's work on the
// page's thread (from its scroll event, or its animation frame when it has
// none, to the end of its drawing, when the next task runs).
// window.__ruvaroFrames(ms, done) calls done(times, work) after ms.
window.__ruvaroFrames = function (ms, done) {
  var times = [], work = [], last = performance.now(), end = last + ms, start = -1;
  var channel = new MessageChannel(), begun = [];
  function onScroll() { if (start < 0) start = performance.now(); }
  window.addEventListener('scroll', onScroll, true);
  channel.port1.onmessage = function () { work.push(performance.now() - begun.shift()); };
  function tick(now) {
    times.push(now - last); last = now;
    begun.push(start >= 0 ? start : now);
    start = -1;
    channel.port2.postMessage(0);
    if (now < end) { requestAnimationFrame(tick); return; }
    window.removeEventListener('scroll', onScroll, true);
    setTimeout(function () { done(times, work); }, 50);
  }
  requestAnimationFrame(tick);
};

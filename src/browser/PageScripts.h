// The page's scripts, compiled in from their files (src/browser/page, joined
// by the build).
#pragma once

namespace ruvaro::browser {

// The squeezed scroll map (ScrollMap.js): one function expression that
// returns its functions.
extern const char* const kScrollMapSource;
// The page layer (PageLayer.js) called with the scroll map and the marks'
// style sheet (Marks.css): the script the view hands to every page.
extern const char* const kPageLayerSource;

}  // namespace ruvaro::browser

// How a report page goes to the view in pieces, for every road a page takes
// (the page job, the page built in place, the view itself): the head and the
// first screen of rows at once, so the first screen paints while the rest
// is still being read and parsed, then large pieces.
#pragma once

#include <cstddef>

namespace ruvaro::viewer::pieces {

// Rows of the first piece: more than a screen of the view shows.
inline constexpr std::size_t kFirstScreenRows = 80;
// Size of each later piece of page text.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// The view passes the first piece on in parts of at most this size, so that
// it parses and paints at once.
inline constexpr std::size_t kFirstPieceBytes = 64 * 1024;

}  // namespace ruvaro::viewer::pieces

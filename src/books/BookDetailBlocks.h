#pragma once

// The pieces both book detail screens (the shelf's inspector sheet and the Douban
// book window) are built from, each kind in a header of its own:
// - BookDetailMetadata.h: the texts of the metadata lines (author, price, rating…);
// - BookDetailLabels.h: themed labels, symbol labels, the metadata row, the title lines;
// - BookDetailCards.h: the paragraph text, the detail card and the text cards;
// - BookDetailCover.h: the cover block and its placeholder;
// - BookDetailStates.h: the screen's states, the failure panel and the scrolled page.

#include "books/BookDetailCards.h"
#include "books/BookDetailCover.h"
#include "books/BookDetailLabels.h"
#include "books/BookDetailMetadata.h"
#include "books/BookDetailStates.h"

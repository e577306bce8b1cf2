// Block-letter glyphs (5 x 7 cells) for the labels of the built-in sample.
#ifndef ORU_DEWARP_GLYPHS_H
#define ORU_DEWARP_GLYPHS_H

constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;

// True when cell (column, row) of the character is ink; row 0 is the top.
// Characters: 0-9, '-', 'N', 'E', 'S', 'W'; any other is blank.
bool GlyphCell(char c, int column, int row);

#endif

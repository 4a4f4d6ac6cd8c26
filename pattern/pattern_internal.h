// What the pattern store's files share among themselves and show nobody else.
#pragma once
#include "pattern/pattern.h"

// Store memory: fixed global blocks, locked to their address and freed
// through the handle of that address.
void* PatAllocBlock(size_t bytes);  // null when memory runs out
void PatFreeBlock(void* block);     // null does nothing

// usedSources as the algorithms read it: a table never touched reads 1.
int PatUsedSources(void);
// The entry a new archive or bitmap takes: the lowest free one among
// 1 .. usedSources - 1, else usedSources (32 or more: none left).
int PatSeekSource(void);
// Counts slot `slot` in the own-memory entry 0.
void PatJoinOwnMemory(Pattern* slot);

// Slot n is below usedSlots and holds a pattern.
bool PatOccupied(int n);
// The pattern's 256-entry colour table, through its colour header.
uint8_t* PatColourTable(const Pattern* slot);
// How many entries that table really holds: 256 for an archive's, what the
// bitmap says for a bitmap's (its pixels may follow fewer than 256).
int PatColourCount(const Pattern* slot);
// Bytes per row of an 8-bit raw image of `width` pixels.
inline int32_t PatRawStride(int32_t width) { return (width + 3) & ~3; }
// Distance from a raw block's start to its pixels: header and colour table.
#define PAT_RAW_PIXELS 1064

// Draws pattern n's DAR image over its raw image, which is first set to
// the pattern's transparent index (0 when it has none). Nothing is drawn
// when the pattern has no DAR image.
void PatDecodeIntoRaw(int n);
// Moves a pattern whose pixels lie in read-only resource memory (bitmap
// cells, and resource archive patterns without a transparent colour, whose
// canvas is their DAR image) into the store's own memory, so that a canvas
// on it can be written. 1 when the pattern's writable pixels are now its own.
int PatTakeIntoOwnMemory(int n);

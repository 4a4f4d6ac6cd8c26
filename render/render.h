// The pattern renderer: puts with clipping, zoom, mirroring and the sixteen
// raster operations, and the wave effects.
#pragma once
#include <cstdint>
#include "pattern/pattern.h"

struct LumenDisplay;

// What a raster operation receives for one put (or one row group of it).
struct BlitJob {
    int32_t x;
    int32_t y;
    int32_t pattern;
    int32_t zoomX;
    int32_t zoomY;
    intptr_t value;  // blend (65536 bytes) or translate (256 bytes) table
    int32_t width;
    int32_t height;
    const uint8_t* src;
    uint8_t* dst;
    int32_t dstStep;
    int32_t srcStride;
    int32_t skipLeft;
    int32_t skipRight;
    int32_t skipRows;
    const uint8_t* runEnd;
    int32_t position;
    uint32_t mask;
};

typedef void (*Rop)(BlitJob* job);

// The caller's record for PatPutCanvas.
struct PatPutParams {
    uint32_t flags;
    int32_t pattern;
    int32_t x;
    int32_t y;
    int32_t zoomX;
    int32_t zoomY;
    int32_t period;
    int32_t amplitude;
    int32_t phase;
    intptr_t value;
    uint32_t mask;  // stipple rows; all ones: none
};

#define PUT_ROP_MASK 0x00F
#define PUT_ZOOM_X 0x002
#define PUT_MIRROR_V 0x080
#define PUT_ZOOM_Y 0x100
#define PUT_EFFECT_MASK 0x700

extern const Rop RopTable[16];
extern const int8_t SineTable[256];

void RopCopy(BlitJob* job);
void RopCopyMirror(BlitJob* job);
void RopCopyZoom(BlitJob* job);
void RopCopyMirrorZoom(BlitJob* job);
void RopBlend(BlitJob* job);
void RopBlendMirror(BlitJob* job);
void RopBlendZoom(BlitJob* job);
void RopBlendMirrorZoom(BlitJob* job);
void RopTranslate(BlitJob* job);
void RopTranslateMirror(BlitJob* job);
void RopTranslateZoom(BlitJob* job);
void RopTranslateMirrorZoom(BlitJob* job);
void RopStipple(BlitJob* job);
void RopStippleMirror(BlitJob* job);
void RopStippleZoom(BlitJob* job);
void RopStippleMirrorZoom(BlitJob* job);

int PatPut(LumenDisplay* display, int x, int y, int pattern, int zoomX, Rop rop, intptr_t value);
int PatClip(LumenDisplay* display, BlitJob* job);
void PatPutCanvas(const PatternCanvas* canvas, const PatPutParams* params);
int PatPutEx(LumenDisplay* display, const PatPutParams* params);
int PatPutDIB(const void* bitmapHeader, void* bits, const PatPutParams* params);
int PatPutPattern(int target, const PatPutParams* params);
int CanvasFromDisplay(PatternCanvas* canvas, LumenDisplay* display);
int PatRect(const RECT* area, const PatPutParams* params, RECT* out);
int PatPutWave(LumenDisplay* display, int x, int y, int pattern, int zoomX, int period, int amplitude, int phase,
               Rop rop, intptr_t value);

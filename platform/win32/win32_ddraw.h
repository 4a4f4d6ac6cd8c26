// DirectDraw over the virtual desktop: exclusive 640 x 480 x 8 full screen,
// the primary surface (the screen itself), off-screen surfaces in memory and
// screen palettes. Objects are C++ structs with virtual methods in the COM
// order of use; the layer's DDRAW.DLL module exports DirectDrawCreate.
#pragma once
#include "platform/win32/win32_types.h"

#ifdef _WIN32
#include <ddraw.h>
#else

// A failure code has its top bit set, so once cast to the 32-bit signed HRESULT it is negative,
// while DD_OK is 0. The low word carries the error number: in 0x80070057 it is 0x57, or 87, the
// same number as ERROR_INVALID_PARAMETER.
#define DD_OK 0
#define DDERR_GENERIC ((HRESULT)0x80004005)
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021C)
#define DDERR_NOEXCLUSIVEMODE ((HRESULT)0x887600E1)
#define DDERR_INVALIDMODE ((HRESULT)0x88760078)
#define DDERR_NOTLOCKED ((HRESULT)0x887602A0)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DDERR_INVALIDOBJECT ((HRESULT)0x887600C8)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4)
#define DDERR_PRIMARYSURFACEALREADYEXISTS ((HRESULT)0x88760234)
#define DDERR_EXCLUSIVEMODEALREADYSET ((HRESULT)0x88760245)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AE)
#define DDERR_NOCOLORKEY ((HRESULT)0x887600D7)
#define DDERR_WRONGMODE ((HRESULT)0x8876024B)
#define DDERR_DCALREADYCREATED ((HRESULT)0x8876026C)
#define DDERR_NODC ((HRESULT)0x8876024F)

// DirectDraw accepts the exclusive level only together with full screen, so the two are passed as
// 0x11.
#define DDSCL_FULLSCREEN 0x00000001
#define DDSCL_NORMAL 0x00000008
#define DDSCL_EXCLUSIVE 0x00000010

// These bits go in dwFlags and tell which fields of a description hold values. An off-screen
// request with caps, height and width carries 0x7.
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_LPSURFACE 0x00000800
#define DDSD_CKSRCBLT 0x00010000

#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_VIDEOMEMORY 0x00004000

#define DDLOCK_WAIT 0x00000001

// Blt and BltFast have separate flag sets. The wait bit is 0x01000000 for one and 0x10 for the
// other, so they cannot be swapped.
#define DDBLT_COLORFILL 0x00000400
#define DDBLT_WAIT 0x01000000
#define DDBLTFAST_NOCOLORKEY 0x00000000
#define DDBLTFAST_SRCCOLORKEY 0x00000001
#define DDBLTFAST_WAIT 0x00000010
#define DDGBS_CANBLT 0x00000001
#define DDGBS_ISBLTDONE 0x00000002
#define DDCKEY_SRCBLT 0x00000008

// ddpfPixelFormat of a description: size (32), flags, 0, bits per pixel,
// then red, green and blue masks (RGB surfaces), 0.
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040

#define DDPCAPS_8BIT 0x00000004
#define DDPCAPS_ALLOW256 0x00000040

// Both ends of the range belong to the key; a single transparent colour is stored in both fields.
// On an 8-bit surface the values are palette indices.
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};

// The surface description; callers store its sizeof in dwSize.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    // Bytes from one row to the next, which may exceed the width. At 8 bits per pixel, pixel (x,
    // y) is at lpSurface + y * lPitch + x; with a pitch of 640, (10, 2) is at offset 1290.
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    // The pointer makes the record's size depend on the build: 108 bytes with 4-byte pointers, 120
    // with 8-byte ones. Use sizeof, not a literal.
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DWORD ddpfPixelFormat[8];
    DDSCAPS ddsCaps;
};

// The blit effects record; dwFillColor for DDBLT_COLORFILL.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlend;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaDestConstBitDepth;
    // A raw pixel value, so on an 8-bit surface it is a palette index and not an RGB colour.
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DWORD pad;
};

struct IDirectDrawPalette {
    virtual ULONG Release() = 0;
    virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) = 0;
    virtual HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) = 0;

protected:
    // Protected, so code holding an interface pointer cannot delete it and has to call Release.
    virtual ~IDirectDrawPalette() = default;
};

struct IDirectDrawSurface {
    virtual ULONG Release() = 0;
    // rect must be null (the whole surface); fills the description's lpSurface and lPitch.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(void* pixels) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Blt(RECT* dstRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) = 0;
    // Takes a destination point but no destination size: the source rectangle sets the size, so
    // this call cannot stretch as Blt can.
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD flags) = 0;
    virtual HRESULT GetBltStatus(DWORD flags) = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
    virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;

protected:
    virtual ~IDirectDrawSurface() = default;
};

// Set the cooperative level first, then the display mode, then create surfaces, since the later
// calls depend on the level.
struct IDirectDraw {
    virtual ULONG Release() = 0;  // the previous display mode comes back
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                  void* outer) = 0;
    virtual HRESULT FlipToGDISurface() = 0;

protected:
    virtual ~IDirectDraw() = default;
};

// DirectDrawCreateProc in win32_lanterna.h takes its type from this declaration, so a changed
// signature also changes how callers use the GetProcAddress result.
HRESULT DirectDrawCreate(void* driverGuid, IDirectDraw** directDraw, void* outer);
#endif

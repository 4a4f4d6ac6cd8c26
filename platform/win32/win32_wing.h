// WinG: a memory DC with a directly addressable 8-bit bitmap and a one-to-one
// blit. The WING32.DLL module exists only when the layer is told it does
// (PlatformKnobs), and its calls are reached through GetProcAddress.
#pragma once
#include "platform/win32/win32_types.h"

typedef HDC(WINAPI* WinGCreateDCProc)(void);
typedef BOOL(WINAPI* WinGRecommendDIBFormatProc)(BITMAPINFO* info);
typedef HBITMAP(WINAPI* WinGCreateBitmapProc)(HDC dc, const BITMAPINFO* info, void** bits);
typedef BOOL(WINAPI* WinGBitBltProc)(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc);
typedef BOOL(WINAPI* WinGStretchBltProc)(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                                         int srcWidth, int srcHeight);

HDC WinGCreateDC(void);
BOOL WinGRecommendDIBFormat(BITMAPINFO* info);  // fills a 256-colour header; biHeight -1 means top-down
HBITMAP WinGCreateBitmap(HDC dc, const BITMAPINFO* info, void** bits);
BOOL WinGBitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc);
BOOL WinGStretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight);

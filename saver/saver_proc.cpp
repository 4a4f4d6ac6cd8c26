// The saver's window procedure: the start-up on WM_CREATE, one frame per
// WM_PAINT, the end of the run on input, and the clean-up on WM_DESTROY.
//
// There is no timer: each WM_PAINT ends by invalidating the window and each
// WM_ERASEBKGND invalidates it again, so a repaint is always pending and
// frames follow one another as fast as the message loop delivers them, held
// back only by the drawing wait.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_scrnsave.h"
#include "render/render.h"
#include "saver/saver_file.h"
#include "saver/saver_picture.h"
#include "saver/saver_proc.h"
#include "saver/saver_snow.h"
#include "saver/saver_state.h"
#include "saver/saver_texts.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"

namespace {

// Allocation through the layer's global memory, so a test can make it fail.
template <typename T>
T* Allocate(int64_t bytes) {
    if (bytes < 0 || bytes > INT32_MAX) return nullptr;  // a size that does not fit is a failure
    HGLOBAL block = GlobalAlloc(GPTR, bytes > 0 ? static_cast<size_t>(bytes) : 1);
    return block ? static_cast<T*>(GlobalLock(block)) : nullptr;
}

template <typename T>
void Release(T** address) {
    if (!*address) return;
    HGLOBAL block = GlobalHandle(*address);
    GlobalUnlock(block);
    GlobalFree(block);
    *address = nullptr;
}

// The full path of the current directory, in the layer's code page; empty when
// it does not fit or cannot be written in it (the other places are searched).
void RememberCurrentDirectory(SaverState* state) {
    SaverCurrentDirectory(state->currentDirectory, sizeof state->currentDirectory);
}

void FailStartUp(HWND window, SaverState* state, const char* message) {
    if (message) MessageBoxA(window, message, kTextErrorCaption, MB_ICONWARNING);
    PostMessageA(window, WM_DESTROY, 0, 0);
    state->frameCounter = 100;
    saverProgram.startUpFailed = true;
}

void StartUp(HWND window, SaverState* state) {
    saverProgram.running = false;
    saverProgram.startUpFailed = false;
    RememberCurrentDirectory(state);
    SeedRandom(static_cast<uint32_t>(PlatformTimeSeconds()));
    SetDefaultSettings();
    ReadSettings(window);
    ClampDrawWait(&state->settings);
    if (saverProgram.haveSettingsOverride) ApplySettingsOverride(&saverProgram.settingsOverride, &state->settings);

    int64_t flakeCount = static_cast<int64_t>(state->settings.snowAmount) * 4 + 20;
    state->flakeCount = flakeCount >= 0 && flakeCount <= INT32_MAX ? static_cast<int32_t>(flakeCount) : -1;
    state->flakes = Allocate<Flake>(static_cast<int64_t>(state->flakeCount) * static_cast<int64_t>(sizeof(Flake)));
    if (!state->flakes) return FailStartUp(window, state, kTextNoMemory);
    state->snowMask = Allocate<uint8_t>(kSnowCells);
    if (!state->snowMask) return FailStartUp(window, state, kTextNoMemory);
    state->pictureColours = Allocate<RGBQUAD>(256 * sizeof(RGBQUAD));
    if (!state->pictureColours) return FailStartUp(window, state, kTextNoPaletteArea);

    if (!LoadPicturePalette(window)) return FailStartUp(window, state, nullptr);
    if (PatEntryDARFile(0, 4, "LANTERNA.DAR") == 0) return FailStartUp(window, state, nullptr);

    LumenOpen(&state->display, window);
    LumenSetScreen(&state->display, kSnowWidth, kSnowHeight, 0, nullptr);
    LumenFullScreen(&state->display, 1);

    if (!LoadPicture(window)) return FailStartUp(window, state, nullptr);

    if (state->settings.playMusic == 1 && KBGMOpen(10, -1) == 0) {
        state->musicOpened = 1;
        if (KBGMLoadFile(&state->musicHandle, state->settings.midiPath) == 0) {
            state->musicLoaded = 1;
            KBGMInit(state->musicHandle);
            KBGMPlay(state->musicHandle, 1);
        }
    }

    saverProgram.running = true;
    InvalidateRect(window, nullptr, TRUE);
}

// The frame-rate text: recomputed when more than a second has passed since the
// window of frames began; the frame being drawn always counts.
void ShowFrameRate(HDC dc, SaverState* state) {
    DWORD elapsed = GetTickCount() - state->fpsWindowStart;
    if (elapsed > 1000) {
        state->fpsWindowStart += elapsed;
        state->fpsValue = static_cast<int32_t>(static_cast<uint32_t>(state->fpsFrames) * 1000u / elapsed);
        state->fpsFrames = 0;
    }
    state->fpsFrames += 1;
    int length = wsprintfA(state->textBuffer, kTextFrameRate, state->fpsValue);
    TextOutA(dc, 4, 4, state->textBuffer, length);
}

void Frame(HWND window, SaverState* state) {
    if (!saverProgram.running) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    bool draw = true;
    if (state->settings.drawWait != 0) {
        DWORD now = GetTickCount();
        if (state->lastDrawTick != 0 && now - state->lastDrawTick < state->settings.drawWait)
            draw = false;
        else
            state->lastDrawTick = now;
    }
    if (draw) {
        // The frame buffer locked once around the frame's puts, so each put's
        // own lock is only a count (a DirectDraw surface is locked once, not
        // 400 times); it is let go before the present blits from it.
        int held = LumenLock(&state->display);
        PatPut(&state->display, 0, 0, 1, 256, RopTable[0], 0);
        SnowStep();
        if (held) LumenUnlock(&state->display);
        LumenPresent(&state->display, dc, 0, 0);
        if (state->settings.showFrameRate == 1) ShowFrameRate(dc, state);
        state->frameCounter += 1;
        if (saverProgram.frameObserver) saverProgram.frameObserver(saverProgram.frameObserverContext);
    }
    EndPaint(window, &paint);
    InvalidateRect(window, nullptr, TRUE);
}

// Runs once, however many WM_DESTROY messages come.
void CleanUp(SaverState* state) {
    if (state->cleanedUp) return;
    state->cleanedUp = 1;
    saverProgram.running = false;
    Release(&state->flakes);
    Release(&state->snowMask);
    LumenClose(&state->display);
    if (state->musicOpened) {
        KBGMStop();
        if (state->musicLoaded) KBGMFree(state->musicHandle);
        KBGMClose();
    }
    Release(&state->pictureColours);
}

bool IsInput(UINT message) {
    switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_SETCURSOR:
    case WM_NCACTIVATE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSCOMMAND:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

void CloseDisplayAtExit(void) { LumenClose(&saverState.display); }

}  // namespace

LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SaverState* state = &saverState;
    if (fChildPreview) return DefScreenSaverProc(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        StartUp(window, state);
        break;
    case WM_PAINT:
        Frame(window, state);
        break;
    case WM_ERASEBKGND:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_DESTROY:
        CleanUp(state);
        PostQuitMessage(0);
        break;
    default:
        if (IsInput(message)) {
            // Nothing ends the run before the placing frame and the first snow frame.
            if (state->frameCounter < 2) return 0;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}

void SaverProgramStart(void) {
    static bool started = false;
    if (started) return;
    started = true;
    SettingsProgramLoad();
    LumenOpen(&saverState.display, nullptr);
    std::atexit(CloseDisplayAtExit);
}

void SaverSetFrameObserver(SaverFrameObserver observer, void* context) {
    saverProgram.frameObserver = observer;
    saverProgram.frameObserverContext = context;
}

void SaverSetSettingsOverride(const SettingsOverride* override) {
    saverProgram.haveSettingsOverride = override != nullptr;
    saverProgram.settingsOverride = override ? *override : SettingsOverride{};
}

bool SaverStartUpFailed(void) { return saverProgram.startUpFailed; }

// Reads an animated GIF back into whole pictures, one per frame, as a viewer
// shows them: each frame drawn over the last (frames are never disposed),
// its transparent pixels leaving what was there.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

// rgb holds the whole picture after this frame, sized by ReadGif's width and height; left, top,
// width and height here are only the part this frame drew.
struct ReadFrame {
    std::vector<uint8_t> rgb;  // width * height * 3, top row first
    int delay = 0;             // hundredths of a second
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = -1;
    bool localColours = false;
};

struct ReadGif {
    int width = 0, height = 0;
    std::vector<ReadFrame> frames;
    bool loops = false;  // the NETSCAPE2.0 loop extension is there
};

inline bool ReadGifFile(const std::string& path, ReadGif* out, std::string* error) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) return *error = GifErrorString(code), false;
    if (DGifSlurp(gif) == GIF_ERROR) {
        *error = GifErrorString(gif->Error);
        // The error is read from gif before this call, because closing frees it.
        DGifCloseFile(gif, &code);
        return false;
    }
    *out = ReadGif{};
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    // One canvas serves all frames and starts black; what a frame leaves alone carries over to the
    // next.
    std::vector<uint8_t> canvas(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3, 0);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; e++) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            // The name is 11 bytes with no ending zero, so the string is built with its length.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0")
                out->loops = true;
        }
        GraphicsControlBlock control = {};
        // 0 is a real index, so the cleared block would otherwise name it as transparent.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        const GifImageDesc& desc = image.ImageDesc;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        ReadFrame frame;
        frame.delay = control.DelayTime;
        frame.left = desc.Left, frame.top = desc.Top, frame.width = desc.Width, frame.height = desc.Height;
        frame.transparent = control.TransparentColor;
        frame.localColours = desc.ColorMap != nullptr;
        for (int y = 0; y < desc.Height; y++)
            for (int x = 0; x < desc.Width; x++) {
                int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                if (index == control.TransparentColor) continue;
                // On a screen 16 wide, pixel (1, 0) of an image placed at (4, 2) starts at byte (2
                // * 16 + 4 + 1) * 3 = 111.
                size_t at = (static_cast<size_t>(desc.Top + y) * gif->SWidth + desc.Left + x) * 3;
                const GifColorType& c = map->Colors[index];
                canvas[at] = c.Red, canvas[at + 1] = c.Green, canvas[at + 2] = c.Blue;
            }
        // A copy, since the next frame draws on the same canvas.
        frame.rgb = canvas;
        out->frames.push_back(std::move(frame));
    }
    // The images and colour maps used above belong to gif, so it is closed only after the loop.
    DGifCloseFile(gif, &code);
    return true;
}

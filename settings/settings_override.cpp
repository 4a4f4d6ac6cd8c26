// Command-line settings laid over the settings file's record, and the limit
// put on the file's drawing wait.
#include <cstring>

#include "settings/settings.h"

namespace {

// The array references keep sizeof at 256, so the whole field is replaced and nothing of a longer
// old path stays behind the new one.
void CopyPath(char (&to)[256], const char (&from)[256]) {
    std::memcpy(to, from, sizeof to);
    // A source with no zero byte becomes its first 255 characters.
    to[sizeof to - 1] = '\0';
}

}  // namespace

void ApplySettingsOverride(const SettingsOverride* override, SaverSettings* settings) {
    if (!override) return;
    const uint32_t f = override->fields;
    const SaverSettings& v = override->values;
    // A clear bit keeps the record's value; given values go in without a range check here.
    if (f & kOverrideSnowAmount) settings->snowAmount = v.snowAmount;
    if (f & kOverrideFallSpeed) settings->fallSpeed = v.fallSpeed;
    if (f & kOverrideAccumulation) settings->accumulation = v.accumulation;
    if (f & kOverrideDrawWait) settings->drawWait = v.drawWait;
    if (f & kOverrideShowFrameRate) settings->showFrameRate = v.showFrameRate;
    if (f & kOverridePlayMusic) settings->playMusic = v.playMusic;
    if (f & kOverrideMidiPath) CopyPath(settings->midiPath, v.midiPath);
    if (f & kOverridePicturePath) CopyPath(settings->picturePath, v.picturePath);
}

bool ClampDrawWait(SaverSettings* settings) {
    // The comparison is unsigned, so 0xFFFFFFFF counts as huge, not as -1. 100 passes unchanged;
    // 101 becomes 100.
    if (settings->drawWait <= static_cast<uint32_t>(kSettingsSliderMax)) return false;
    settings->drawWait = kSettingsSliderMax;
    return true;
}

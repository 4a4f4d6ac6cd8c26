// The recording MIDI port (kbgm_midi_record.h).
#include "platform/kbgm/kbgm_midi_record.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// The player calls the port from one thread at a time, the caller's or its
// own; the lock makes each line seen by whoever reads next.
struct Record {
    std::mutex lock;
    // Set by RecordOpen; each line's milliseconds count from here. The steady clock keeps them
    // from falling when the system time is changed.
    std::chrono::steady_clock::time_point opened;
    // The text outlives a close, so it can still be read afterwards; the next open clears it. The
    // path stays set across opens.
    std::string text, path;
} record;

// Takes the lock itself, so no caller may already hold it: std::mutex cannot be locked twice by
// one thread.
void Heard(const std::string& what) {
    std::lock_guard<std::mutex> hold(record.lock);
    char ms[32];
    std::snprintf(
        ms, sizeof ms, "%.1f ",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - record.opened).count());
    record.text += ms + what + "\n";
}

bool RecordOpen(void) {
    std::lock_guard<std::mutex> hold(record.lock);
    record.opened = std::chrono::steady_clock::now();
    record.text.clear();
    return true;
}

void RecordShort(uint32_t message) { Heard(KBGMMidiShortText(message)); }

void RecordSystemExclusive(const uint8_t* bytes, size_t size) { Heard(KBGMMidiText(bytes, size)); }

void RecordReset(void) { Heard("reset"); }

void RecordClose(void) {
    // Before the lock below, since Heard takes the same one; this way the close line is also part
    // of what is written to disk.
    Heard("close");
    std::lock_guard<std::mutex> hold(record.lock);
    std::string onDisk;
    DWORD error = 0;
    // An empty path skips the write, and the text stays in memory only.
    if (!record.path.empty() && PlatformPathOnDisk(record.path.c_str(), true, &onDisk, &error))
        PlatformReplaceFile(onDisk, record.text.data(), record.text.size(), nullptr);
}

}  // namespace

const KBGMMidiPort KBGMMidiPortRecording = {
    .name = "recording",
    .open = RecordOpen,
    .shortMessage = RecordShort,
    .systemExclusive = RecordSystemExclusive,
    .reset = RecordReset,
    .close = RecordClose,
};

std::string KBGMMidiRecorded(void) {
    std::lock_guard<std::mutex> hold(record.lock);
    return record.text;
}

void KBGMMidiRecordTo(const std::string& path) {
    std::lock_guard<std::mutex> hold(record.lock);
    record.path = path;
}

std::string KBGMMidiText(const uint8_t* bytes, size_t size) {
    std::string out;
    // Room for a space, two hex digits and the closing zero.
    char two[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

std::string KBGMMidiShortText(uint32_t message) {
    const uint8_t b[3] = {(uint8_t)message, (uint8_t)(message >> 8), (uint8_t)(message >> 16)};
    // Statuses C0 to DF (program change, channel pressure) carry one data byte, so 0x05C0 gives
    // "C0 05"; the others show three bytes.
    return KBGMMidiText(b, (b[0] & 0xE0) == 0xC0 ? 2 : 3);
}

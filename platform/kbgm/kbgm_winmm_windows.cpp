// The Windows build's MIDI port: winmm's MIDI mapper, which sends to the
// device the user chose in the control panel (the software synthesizer,
// where nothing else is set). No device, no mapper: the open fails and the
// saver runs without music.
#include <windows.h>

#include <mmsystem.h>

#include "platform/kbgm/kbgm_midi_port.h"

namespace {

HMIDIOUT out = nullptr;
bool fineTimer = false;

bool WinmmOpen(void) {
    if (midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        out = nullptr;
        return false;
    }
    // The sequencer's sleeps end on a tick of the system timer: a
    // millisecond while music plays instead of the default 15.6.
    fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    return true;
}

void WinmmShort(uint32_t message) { midiOutShortMsg(out, message); }

void WinmmSystemExclusive(const uint8_t* bytes, size_t size) {
    MIDIHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(bytes));  // only read
    header.dwBufferLength = header.dwBytesRecorded = (DWORD)size;
    if (midiOutPrepareHeader(out, &header, sizeof header) != MMSYSERR_NOERROR) return;
    if (midiOutLongMsg(out, &header, sizeof header) == MMSYSERR_NOERROR) {
        // The device sets the flag from its own thread. It takes about a
        // millisecond for three bytes on a MIDI cable; one that takes longer
        // than that allows is reset, which hands the buffer back.
        const volatile DWORD* flags = &header.dwFlags;
        for (size_t waited = 0; waited < size / 3 + 100 && !(*flags & MHDR_DONE); ++waited) Sleep(1);
    }
    if (midiOutUnprepareHeader(out, &header, sizeof header) == MIDIERR_STILLPLAYING) {
        midiOutReset(out);
        midiOutUnprepareHeader(out, &header, sizeof header);
    }
}

void WinmmReset(void) { midiOutReset(out); }

void WinmmClose(void) {
    midiOutClose(out);
    out = nullptr;
    if (fineTimer) timeEndPeriod(1);
    fineTimer = false;
}

}  // namespace

const KBGMMidiPort KBGMMidiPortWinmm = {
    .name = "winmm",
    .open = WinmmOpen,
    .shortMessage = WinmmShort,
    .systemExclusive = WinmmSystemExclusive,
    .reset = WinmmReset,
    .close = WinmmClose,
};

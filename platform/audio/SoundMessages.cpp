// The sound layers' texts: one row a code, the capture's results and the player's failures.
#include "SoundMessages.h"

#include "PlaybackOutput.h"

namespace {
// Turns a code into the text the user reads, through one constant table shared by both sound
// layers. A row is found by layer and code together, since the two number ranges overlap:
// MMSYSERR_NOERROR and PlayerFailure::NoFile are both 0. A capture code without a row comes back
// as nullptr, while a player failure without one leaves just its detail. Player texts get the
// detail appended and can be thrown as an EMCIDeviceError.
enum class Source { Capture, Player };
struct SoundMessage {
    Source From;
    unsigned Code; // an MMRESULT, or a PlayerFailure
    const char* Text;
};
constexpr unsigned P(PlayerFailure f) {
    return static_cast<unsigned>(f);
}
// Player texts ending in a colon and a space expect a detail right behind them. All texts are
// literals, so a pointer handed out stays valid for the whole run.
constexpr SoundMessage kSoundMessages[] = {
    {Source::Capture, MMSYSERR_NOERROR, "The command was carried out."},
    {Source::Capture, MMSYSERR_ERROR, "An unspecified error occurred in the sound device."},
    {Source::Capture, MMSYSERR_BADDEVICEID, "There is no sound input device with that number."},
    {Source::Capture, MMSYSERR_ALLOCATED, "The sound device is in use; try again when it is free."},
    {Source::Capture, MMSYSERR_INVALHANDLE, "The sound device handle is not valid."},
    {Source::Capture, MMSYSERR_NODRIVER, "There is no sound input device on this system."},
    {Source::Capture, MMSYSERR_NOMEM, "There is not enough memory for the sound device."},
    {Source::Capture, MMSYSERR_INVALFLAG, "An invalid flag was passed to the sound device."},
    {Source::Capture, MMSYSERR_INVALPARAM, "An invalid parameter was passed to the sound device."},
    {Source::Capture, WAVERR_BADFORMAT, "The sound device does not support this format."},
    {Source::Capture, WAVERR_STILLPLAYING, "The sound device still holds buffers; reset it first."},
    {Source::Capture, WAVERR_UNPREPARED, "The buffer was not prepared for the sound device."},
    {Source::Capture, MMSYSERR_NOANSWER, "The sound device does not answer."},
    {Source::Player, P(PlayerFailure::NoFile), "There is no file to play"},
    {Source::Player, P(PlayerFailure::CannotOpenFile), "Can't open the file to play: "},
    {Source::Player, P(PlayerFailure::CannotPlayFile), "Can't play this file: "},
    {Source::Player, P(PlayerFailure::NoAnswer), "The sound output does not answer"},
    {Source::Player, P(PlayerFailure::SystemCannotStart), "The sound system cannot be started"},
    {Source::Player, P(PlayerFailure::NoOutputDevice), "There is no sound output device"},
    {Source::Player, P(PlayerFailure::OutputCannotPlay),
     "The sound output cannot play this file: "},
};

const char* Find(Source from, unsigned code) {
    for (const SoundMessage& m : kSoundMessages)
        if (m.From == from && m.Code == code) return m.Text;
    // PlayerFailure::Count ends here, as does an MMRESULT not listed above.
    return nullptr;
}
} // namespace

const char* CaptureResultText(MMRESULT code) {
    return Find(Source::Capture, code);
}

std::string PlayerFailureText(PlayerFailure failure, const std::string& detail) {
    const char* text = Find(Source::Player, P(failure));
    // A std::string must not be built from a null pointer, hence the empty text. The detail is
    // appended whatever the failure: CannotOpenFile with "a.wav" gives "Can't open the file to
    // play: a.wav".
    return std::string(text ? text : "") + detail;
}

void ThrowPlayerFailure(PlayerFailure failure, const std::string& detail) {
    throw EMCIDeviceError(PlayerFailureText(failure, detail));
}

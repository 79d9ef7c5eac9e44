#pragma once
// One physical press of a held key. X11 delivers a held key as pairs of
// release and press with (nearly) the same time stamp, and Qt marks only
// some of them as auto-repeats; a release followed within a few
// milliseconds by a press of the same key is such a pair.

namespace lumora {

// A window with this property set takes a plot on Space as the main
// window does, with the same held-key rule; its other keys stay its own.
constexpr const char* kPlotKeyWindow = "lumoraPlotKeyWindow";

class KeyRepeatFilter {
public:
    // Longest gap between the release and the press of a repeat pair; a
    // person cannot let go of a key and strike it again this fast.
    static constexpr unsigned long kRepeatGapMs = 15;

    // True when the press is a new physical press.
    bool press(int key, unsigned long timestamp, bool autoRepeat)
    {
        const bool repeat = autoRepeat
            || (released_ && releasedKey_ == key && timestamp >= releasedAt_
                && timestamp - releasedAt_ <= kRepeatGapMs);
        released_ = false;
        return !repeat;
    }

    void release(int key, unsigned long timestamp)
    {
        released_ = true;
        releasedKey_ = key;
        releasedAt_ = timestamp;
    }

private:
    bool released_ = false;
    int releasedKey_ = 0;
    unsigned long releasedAt_ = 0;
};

} // namespace lumora

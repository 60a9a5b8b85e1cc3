#pragma once
// Media players for test tones and masking noise, over SDL2_mixer. Tests run with the dummy
// audio driver (SDL_AUDIODRIVER=dummy).
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vt {

class EventLoop;

class SoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file at a time on a mixer channel of its own.
class MediaPlayer {
public:
    // End-of-playing notices run on the loop's thread.
    explicit MediaPlayer(EventLoop& loop);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Raises SoundError when the audio device or the file cannot be opened.
    void open(const std::filesystem::path& file);
    // Plays from the start; `repeat` plays it again and again without a gap.
    void play(bool repeat = false);
    void stop();
    void close();

    bool isOpen() const;
    bool playing() const;
    const std::filesystem::path& file() const;

    // Called when a playing reached its end (not after stop).
    std::function<void()> onFinished;

    struct Impl;  // shared with the mixer's end-of-playing callback

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vt

/*
 * Plays sound files through SDL_mixer, each player on a mixer channel of its own. The first open
 * starts the audio device, and a player's first open claims a channel that it keeps until
 * destroyed. When a channel ends, the mixer's callback finds the player's state in a registry
 * shared under registryMutex and posts a notice to the player's event loop, where the finish
 * handler runs.
 */
#include "platform/Sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/EventLoop.h"

namespace vt {

namespace {

constexpr int kChannels = 32;

std::mutex registryMutex;
// Weak, so an entry does not keep a destroyed player's state alive.
std::map<int, std::weak_ptr<MediaPlayer::Impl>> channelOwners;
int nextChannel = 0;
std::vector<int> freeChannels;
bool audioOpen = false;

void channelFinished(int channel);

void openAudio() {
    if (audioOpen) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw SoundError(std::string("audio: ") + SDL_GetError());
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw SoundError(std::string("audio: ") + Mix_GetError());
    }
    // The mixer starts with 8 channels, while open hands out numbers 0 to 31.
    Mix_AllocateChannels(kChannels);
    Mix_ChannelFinished(channelFinished);
    audioOpen = true;
}

}  // namespace

struct MediaPlayer::Impl : std::enable_shared_from_this<MediaPlayer::Impl> {
    explicit Impl(EventLoop& loop) : loop(loop) {}
    EventLoop& loop;
    MediaPlayer* owner = nullptr;
    int channel = -1;
    Mix_Chunk* chunk = nullptr;
    std::filesystem::path file;
    bool active = false;  // a playing was started and not stopped

    void finishedOnLoop() {
        // A notice can be stale by the time the loop runs it. After stop, active is false; after a
        // restart, the channel is busy again with the new playing.
        if (!active || owner == nullptr || Mix_Playing(channel) != 0) return;
        // Cleared before the handler runs, so a handler that calls play again keeps its new
        // playing marked active.
        active = false;
        if (owner->onFinished) owner->onFinished();
    }
};

namespace {
// Runs on the audio thread: hand the notice to the owner's loop.
void channelFinished(int channel) {
    std::shared_ptr<MediaPlayer::Impl> impl;
    {
        std::lock_guard lock(registryMutex);
        auto it = channelOwners.find(channel);
        if (it != channelOwners.end()) impl = it->second.lock();
    }
    if (impl) {
        std::weak_ptr<MediaPlayer::Impl> weak = impl;
        impl->loop.post([weak] {
            if (auto self = weak.lock()) self->finishedOnLoop();
        });
    }
}
}  // namespace

MediaPlayer::MediaPlayer(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) {
    impl_->owner = this;
}

MediaPlayer::~MediaPlayer() {
    // Must come before the lock: halting a busy channel runs channelFinished, which takes
    // registryMutex itself and would deadlock.
    close();
    impl_->owner = nullptr;
    std::lock_guard lock(registryMutex);
    if (impl_->channel >= 0) {
        channelOwners.erase(impl_->channel);
        freeChannels.push_back(impl_->channel);
    }
}

void MediaPlayer::open(const std::filesystem::path& file) {
    close();
    {
        std::lock_guard lock(registryMutex);
        openAudio();
        // Reopening keeps the channel. A new player takes a returned channel before a fresh
        // number, and with 32 players holding one, the next gets the error.
        if (impl_->channel < 0) {
            if (!freeChannels.empty()) {
                impl_->channel = freeChannels.back();
                freeChannels.pop_back();
            } else if (nextChannel < kChannels) {
                impl_->channel = nextChannel++;
            } else {
                throw SoundError("audio: no free mixer channel");
            }
            channelOwners[impl_->channel] = impl_;
        }
    }
    impl_->chunk = Mix_LoadWAV(file.c_str());
    // A failed load leaves the player closed but still holding its channel for the next try.
    if (impl_->chunk == nullptr) throw SoundError(file.string() + ": " + Mix_GetError());
    impl_->file = file;
}

void MediaPlayer::play(bool repeat) {
    if (impl_->chunk == nullptr) throw SoundError("no file is open");
    Mix_HaltChannel(impl_->channel);
    impl_->active = true;
    if (Mix_PlayChannel(impl_->channel, impl_->chunk, repeat ? -1 : 0) < 0) {
        impl_->active = false;
        throw SoundError(impl_->file.string() + ": " + Mix_GetError());
    }
}

void MediaPlayer::stop() {
    // Cleared before the halt, because halting also triggers the finished callback and its notice
    // must not count as a natural end.
    impl_->active = false;
    if (impl_->channel >= 0 && audioOpen) Mix_HaltChannel(impl_->channel);
}

void MediaPlayer::close() {
    stop();
    if (impl_->chunk != nullptr) {
        Mix_FreeChunk(impl_->chunk);
        impl_->chunk = nullptr;
    }
    impl_->file.clear();
}

bool MediaPlayer::isOpen() const {
    return impl_->chunk != nullptr;
}
bool MediaPlayer::playing() const {
    // Testing active first keeps channel -1 from reaching Mix_Playing, which would take it as a
    // question about all channels.
    return impl_->active && Mix_Playing(impl_->channel) != 0;
}
const std::filesystem::path& MediaPlayer::file() const {
    return impl_->file;
}

}  // namespace vt

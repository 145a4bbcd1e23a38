// The speaker on macOS: an audio queue on the system's default output,
// its buffers filled on the queue's own thread.
#include <AudioToolbox/AudioToolbox.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sound/output.h"

namespace {

// A multiple of 1000, so that each 1 ms tone is a whole number of samples.
constexpr double rate = 48000;
// Each buffer is a step of the stream's clock; three keep the queue fed.
constexpr int frames_per_buffer = 256;
constexpr int buffers = 3;

std::int64_t steady_ns(OutputClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class CoreAudioOutput : public Output {
  public:
    bool play(SpeakerStream& stream, Playing& playing) override {
        AudioStreamBasicDescription format{};
        format.mSampleRate = rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsPacked;
        format.mBytesPerPacket = sizeof(float);
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = sizeof(float);
        format.mChannelsPerFrame = 1;
        format.mBitsPerChannel = 32;
        stream.configure(rate, frames_per_buffer, true);
        stream_ = &stream;
        AudioQueueRef queue = nullptr;
        if (AudioQueueNewOutput(&format, refill, this, nullptr, nullptr, 0, &queue) != noErr)
            return false;
        bool ok = true;
        for (int i = 0; i < buffers && ok; ++i) {
            AudioQueueBufferRef buffer = nullptr;
            ok = AudioQueueAllocateBuffer(queue, frames_per_buffer * sizeof(float), &buffer) ==
                 noErr;
            if (ok) refill(this, queue, buffer);
        }
        ok = ok && AudioQueueStart(queue, nullptr) == noErr;
        std::unique_lock lock(mutex_);
        while (ok) {
            OutputClock::time_point recheck;
            if (playing.over(recheck)) break;
            woken_.wait_until(lock, recheck);
        }
        lock.unlock();
        // At the end, what the queue holds (its buffers, 16 ms) is played.
        if (OutputClock::time_point by; ok && playing.ending(by))
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * buffers * 256 / 48));
        AudioQueueStop(queue, true);
        AudioQueueDispose(queue, true);
        return ok;
    }

    void interrupt() override {
        { std::lock_guard lock(mutex_); }
        woken_.notify_one();
    }

  private:
    static void refill(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer) {
        auto& self = *static_cast<CoreAudioOutput*>(user);
        self.stream_->render(static_cast<float*>(buffer->mAudioData), frames_per_buffer,
                             steady_ns(OutputClock::now()));
        buffer->mAudioDataByteSize = frames_per_buffer * sizeof(float);
        AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
    }

    SpeakerStream* stream_ = nullptr;
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace

std::unique_ptr<Output> open_default_output(OutputClock::time_point) {
    return std::make_unique<CoreAudioOutput>();
}

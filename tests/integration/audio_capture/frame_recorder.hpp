#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "framework/runtime/invoke_call.hpp" // needed before the fake runtime
#include "support/fake_app_runtime.hpp"
#include "support/pcm_payload.hpp"

namespace varnu::audio_capture::testing {

struct BlockLevel {
    int peak = 0;
    int zero_crossings = 0; // sign changes
};

inline BlockLevel measure(const std::vector<std::int16_t>& samples) {
    BlockLevel level;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        level.peak = std::max(level.peak, std::abs(static_cast<int>(samples[i])));
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) {
            ++level.zero_crossings;
        }
    }
    return level;
}

// An application that keeps the audio blocks it is sent and lets the test wait for them.
class FrameRecorder : public trellis::testing::FakeAppRuntime {
public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        {
            std::scoped_lock lock{m_mutex};
            if (event == audio_frame_event && payload.size() == 2 && payload["sampleRate"] == 48000) {
                m_blocks.push_back(decode_pcm(payload["pcm"].get<std::string>()));
                m_arrivals.push_back(std::chrono::steady_clock::now());
            } else {
                ++m_other_events;
            }
        }
        m_arrived.notify_all();
    }

    std::size_t block_count() const {
        std::scoped_lock lock{m_mutex};
        return m_blocks.size();
    }
    // The blocks from the `first` on (counted from 0), in order of arrival.
    std::vector<std::vector<std::int16_t>> blocks_from(std::size_t first) const {
        std::scoped_lock lock{m_mutex};
        return {m_blocks.begin() + static_cast<std::ptrdiff_t>(std::min(first, m_blocks.size())),
                m_blocks.end()};
    }
    // When each block arrived, in the same order.
    std::vector<std::chrono::steady_clock::time_point> arrivals() const {
        std::scoped_lock lock{m_mutex};
        return m_arrivals;
    }
    int other_events() const {
        std::scoped_lock lock{m_mutex};
        return m_other_events;
    }

    // Waits (bounded) until `count` blocks in all have arrived.
    bool wait_for_blocks(std::size_t count, std::chrono::seconds limit = std::chrono::seconds{10}) {
        std::unique_lock lock{m_mutex};
        return m_arrived.wait_for(lock, limit, [&] { return m_blocks.size() >= count; });
    }

    // Waits (bounded) for a block that the sound fills from its first to its last 10 ms (peak at least
    // `peak` in both), and answers it.
    std::optional<std::vector<std::int16_t>> wait_for_filled_block(int peak, std::chrono::seconds limit) {
        std::unique_lock lock{m_mutex};
        std::size_t seen = 0;
        std::optional<std::vector<std::int16_t>> found;
        m_arrived.wait_for(lock, limit, [&] {
            for (; seen < m_blocks.size(); ++seen) {
                const auto& block = m_blocks[seen];
                const std::vector<std::int16_t> head(block.begin(), block.begin() + 480);
                const std::vector<std::int16_t> tail(block.end() - 480, block.end());
                if (measure(head).peak >= peak && measure(tail).peak >= peak) {
                    found = m_blocks[seen];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::vector<std::int16_t>> m_blocks;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
    int m_other_events = 0;
};

} // namespace varnu::audio_capture::testing

#pragma once

#include <expected>
#include <memory>
#include <string>

#include "window_capture/capture_result.hpp"

namespace varnu::window_capture {

// The `capture_meeting_window` command on this platform: opens its own X connection, finds the meeting
// application's window among the managed windows and answers one frame of it, or the sentence for the user.
// Runs to its end on the calling thread (the UI thread); one call at a time.
//
// What a capture needs in memory (the shared memory the X server writes the window into, the PNG encoder's
// buffers) is kept for the next capture of the same size: fresh memory costs a page fault per page on first
// use. Another size frees it, and so does destroying the object. Nothing of the X connection is kept.
class MeetingWindowCapture {
public:
    MeetingWindowCapture();
    MeetingWindowCapture(const MeetingWindowCapture&) = delete;
    MeetingWindowCapture& operator=(const MeetingWindowCapture&) = delete;
    ~MeetingWindowCapture();

    [[nodiscard]] std::expected<CaptureResult, std::string> capture();

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

// One capture that keeps nothing.
[[nodiscard]] std::expected<CaptureResult, std::string> capture_meeting_window();

} // namespace varnu::window_capture

/*
 * Writes entries as compact JSON by hand. ObjectWriter writes the opening brace when it is built
 * and the closing one when it is destroyed, so an object is complete when its writer leaves scope.
 * A nested object is written by starting a member with begin_member and calling the other
 * serializer on the same string. That serializer's own writer closes its braces before the outer
 * writer goes on.
 */
#include "recording_diagnostics/serialize.hpp"

#include <optional>
#include <string_view>

#include "recording_diagnostics/json_string.hpp"

namespace varnu::recording_diagnostics {

namespace {

// Writes the members of one object, a "," before each but the first.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out{out} { m_out.push_back('{'); }
    // Copying is deleted because two writers on one object would each write a closing brace.
    ~ObjectWriter() { m_out.push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void text(std::string_view key, std::string_view value) {
        begin_member(key);
        append_json_string(m_out, value);
    }

    template <class Integer>
    void integer(std::string_view key, Integer value) {
        begin_member(key);
        // std::to_string writes an integer in plain decimal, with a leading minus when negative,
        // which JSON reads as it stands.
        m_out.append(std::to_string(value));
    }

    void boolean(std::string_view key, bool value) {
        begin_member(key);
        m_out.append(value ? "true" : "false");
    }

    template <class Integer>
    void optional_integer(std::string_view key, const std::optional<Integer>& value) {
        if (value) {
            integer(key, *value);
        } else {
            null(key);
        }
    }

    void optional_boolean(std::string_view key, const std::optional<bool>& value) {
        if (value) {
            boolean(key, *value);
        } else {
            null(key);
        }
    }

    void null(std::string_view key) {
        begin_member(key);
        m_out.append("null");
    }

    // Starts a member whose value the caller writes.
    void begin_member(std::string_view key) {
        // m_first lets the first member go without a comma; each later member gets one before its
        // key.
        if (!m_first) {
            m_out.push_back(',');
        }
        m_first = false;
        append_json_string(m_out, key);
        m_out.push_back(':');
    }

private:
    std::string& m_out;
    bool m_first = true;
};

} // namespace

void serialize_event(const Event& event, std::string& out) {
    ObjectWriter object{out};
    object.integer("at", event.at);
    object.text("kind", event.kind);
    object.text("recordingId", event.recording_id);
    object.optional_integer("chunks", event.chunks);
    object.optional_integer("code", event.code);
    object.optional_integer("processId", event.process_id);
    object.optional_boolean("pillVisible", event.pill_visible);
}

void serialize_entry(const Entry& entry, std::string& out) {
    ObjectWriter object{out};
    object.text("userId", entry.user_id);
    object.begin_member("event");
    // The event's writer is scoped to serialize_event, so its closing brace is written before the
    // comma that precedes shellVersion.
    serialize_event(entry.event, out);
    object.text("shellVersion", entry.shell_version);
    object.text("runtimeVersion", entry.runtime_version);
    object.integer("processId", entry.process_id);
    object.text("window", entry.window);
    object.text("osVersion", entry.os_version);
}

std::string serialize_entries(const std::vector<Entry>& entries) {
    std::string out{"["};
    for (const auto& entry : entries) {
        // out begins as "[", so any length above 1 means an entry was already written and needs a
        // separator.
        if (out.size() > 1) {
            out.push_back(',');
        }
        serialize_entry(entry, out);
    }
    out.push_back(']');
    return out;
}

} // namespace varnu::recording_diagnostics

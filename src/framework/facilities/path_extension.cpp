/*
 * Serves the pages' path commands. Each command goes to a handler that reads and checks its
 * arguments through CommandArgs, calls the lexical operations or the base directory lookup, and
 * hands back the result or an error message through the call. Paths over max_path_bytes or
 * containing a NUL byte, and lists of more than max_parts, are refused before any work is done.
 */
#include "framework/facilities/path_extension.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/facilities/base_directories.hpp"
#include "framework/facilities/path_operations.hpp"
#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

// Longer paths than the kernel takes are a page's mistake, not something to compute with.
constexpr std::size_t max_path_bytes = 4096;
// Upper bound on the number of strings that join or resolve accept in "paths".
constexpr std::size_t max_parts = 256;

class PathExtension final : public Extension {
public:
    explicit PathExtension(std::string identifier) : m_identifier{std::move(identifier)} {}

    std::string_view name() const override { return "path"; }

    // Returns false for a command it does not know and leaves the call unanswered. Every known
    // command is answered exactly once, with a value or an error.
    bool handle_command(std::string_view command, InvokeCall& call) override {
        std::expected<nlohmann::json, std::string> answer;
        if (command == "resolve_directory") {
            answer = resolve_directory(call);
        } else if (command == "join" || command == "resolve") {
            answer = combine(call, command == "resolve");
        } else if (command == "normalize" || command == "dirname" || command == "basename" ||
                   command == "extname" || command == "is_absolute") {
            answer = single(call, command);
        } else {
            return false;
        }
        std::move(call).answer(std::move(answer));
        return true;
    }

private:
    // With optional set, an absent key yields the empty string rather than an error. A string over
    // max_path_bytes or containing a NUL byte is refused.
    static std::expected<std::string, std::string> path_argument(const CommandArgs& args,
                                                                 std::string_view key, bool optional) {
        std::expected<std::string, std::string> path;
        if (optional) {
            const auto given = args.optional_string(key);
            path = given ? std::expected<std::string, std::string>{given->value_or("")}
                         : std::unexpected{given.error()};
        } else {
            path = args.string(key);
        }
        if (path && (path->size() > max_path_bytes || path->find('\0') != std::string::npos)) {
            return std::unexpected{
                args.error(key, "expected a path of at most " + std::to_string(max_path_bytes) + " bytes")};
        }
        return path;
    }

    std::expected<nlohmann::json, std::string> resolve_directory(const InvokeCall& call) const {
        const CommandArgs args{call};
        const auto directory = args.string("directory");
        if (!directory) {
            return std::unexpected{directory.error()};
        }
        const auto path = path_argument(args, "path", true);
        if (!path) {
            return std::unexpected{path.error()};
        }
        // The environment is read afresh on every call, for the identifier this extension was
        // built with.
        const auto env = DirectoryEnvironment::current(m_identifier);
        // The base is looked up only to check the directory name, so an unknown name is reported
        // against "directory" rather than against "path".
        const auto base = base_directory(*directory, env);
        if (!base) {
            return std::unexpected{args.error("directory", base.error())};
        }
        auto resolved = resolve_in_directory(*directory, *path, env);
        if (!resolved) {
            return std::unexpected{args.error("path", resolved.error())};
        }
        return *resolved;
    }

    static std::expected<nlohmann::json, std::string> combine(const InvokeCall& call, bool from_current_dir) {
        const CommandArgs args{call};
        const auto given = args.required("paths");
        if (!given) {
            return std::unexpected{given.error()};
        }
        const auto& list = **given;
        // The whole array is checked before it is converted, so the later get of a vector of
        // strings has only strings to read. The template keyword is needed because part has a
        // dependent type in the generic lambda.
        if (!list.is_array() || list.size() > max_parts || !std::ranges::all_of(list, [](const auto& part) {
                return part.is_string() &&
                       part.template get_ref<const std::string&>().size() <= max_path_bytes;
            })) {
            return std::unexpected{args.error("paths", "expected an array of at most " +
                                                           std::to_string(max_parts) + " path strings")};
        }
        const auto parts = list.get<std::vector<std::string>>();
        // join works on the parts alone. resolve starts from the process's current working
        // directory, so its result depends on where the process runs.
        if (!from_current_dir) {
            return join_paths(parts);
        }
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (error) {
            return std::unexpected{"cannot read the current directory: " + error.message()};
        }
        return resolve_paths(current.string(), parts);
    }

    static std::expected<nlohmann::json, std::string> single(const InvokeCall& call,
                                                             std::string_view command) {
        const CommandArgs args{call};
        const auto path = path_argument(args, "path", false);
        if (!path) {
            return std::unexpected{path.error()};
        }
        if (command == "normalize") {
            return normalize_path(*path);
        }
        if (command == "dirname") {
            return dirname_of(*path);
        }
        if (command == "extname") {
            return extension_of(*path);
        }
        if (command == "is_absolute") {
            return is_absolute_path(*path);
        }
        // basename is the remaining command here. Its optional "ext" is stripped from the name,
        // and an absent one strips nothing.
        const auto suffix = args.optional_string("ext");
        if (!suffix) {
            return std::unexpected{suffix.error()};
        }
        return basename_of(*path, suffix->value_or(""));
    }

    std::string m_identifier;
};

} // namespace

std::unique_ptr<Extension> make_path_extension(std::string identifier) {
    return std::make_unique<PathExtension>(std::move(identifier));
}

} // namespace trellis

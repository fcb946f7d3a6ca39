// Start-up and memory of the shell as it ships, all four windows each on its page, beside a minimal
// one-window WebKitGTK program loading the page that `main` loads. Measured: the time from the exec of a
// fresh process to the first report of the main page (it sets its title once loaded), and the PSS of the
// whole process tree (UI, web and network processes) once every page of the program has reported and again
// 3 s later, when both programs have settled (the goal's measure: the loaded one is taken at different
// moments of the two programs' lives). The two kinds alternate; medians of 11 rounds. Run a Release build
// inside scripts/desktop-session:
//     scripts/desktop-session build-release/bench/startup_bench
// Goal: at most 1.15 times the minimal program, in time and in settled PSS.

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/compiled_context.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/gtk/run_application.hpp"
#include "framework/runtime/builder.hpp"
#include "framework/runtime/installed_executable.hpp"
#include "framework/settings/application_context.hpp"
#include "integration/local_http_server.hpp"

namespace {

constexpr int rounds = 11;
constexpr std::string_view reported_title = "reported";

long long monotonic_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

long pss_kib(pid_t pid) {
    std::ifstream rollup{"/proc/" + std::to_string(pid) + "/smaps_rollup"};
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss:")) {
            return std::stol(line.substr(4));
        }
    }
    return 0;
}

std::string command_name(pid_t pid) {
    std::ifstream comm{"/proc/" + std::to_string(pid) + "/comm"};
    std::string name;
    std::getline(comm, name);
    return name;
}

// This process and every process below it (the engine's web and network processes, and any sandbox
// helper between them).
std::set<pid_t> process_tree() {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator{"/proc"}) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat{entry.path() / "stat"};
        std::string text{std::istreambuf_iterator<char>{stat}, {}};
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest{text.substr(close + 2)};
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::set<pid_t> tree{getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (tree.contains(parent) && tree.insert(pid).second) {
                grew = true;
            }
        }
    }
    return tree;
}

struct Memory {
    long ui_pss = 0;
    long tree_pss = 0;
    int web_processes = 0;
};

Memory memory_now() {
    Memory memory{pss_kib(getpid()), 0, 0};
    for (const auto pid : process_tree()) {
        memory.tree_pss += pss_kib(pid);
        memory.web_processes += command_name(pid).starts_with("WebKitWebProces") ? 1 : 0;
    }
    return memory;
}

struct Report {
    long long microseconds_to_main_report = 0;
    Memory loaded;
};

// Prints "MICROSECONDS UI_PSS TREE_PSS WEB_PROCESSES SETTLED_TREE_PSS" for the parent and ends the sample:
// the memory once every page has reported, and again 3 s later, once the pages have settled.
gboolean print_and_quit(gpointer data) {
    const auto& report = *static_cast<const Report*>(data);
    const auto settled = memory_now();
    std::printf("%lld %ld %ld %d %ld\n", report.microseconds_to_main_report, report.loaded.ui_pss,
                report.loaded.tree_pss, report.loaded.web_processes, settled.tree_pss);
    std::fflush(stdout);
    std::_Exit(0);
}

void report_after_settling(long long microseconds_to_main_report) {
    constexpr unsigned settle_milliseconds = 3000;
    auto report = std::make_unique<Report>(Report{microseconds_to_main_report, memory_now()});
    g_timeout_add_full(G_PRIORITY_DEFAULT, settle_milliseconds, print_and_quit, report.release(),
                       [](gpointer data) { delete static_cast<Report*>(data); });
}

bool has_reported(WebKitWebView* view) {
    const char* title = webkit_web_view_get_title(view);
    return title != nullptr && title == reported_title;
}

void on_minimal_title(WebKitWebView* view, GParamSpec*, gpointer started) {
    if (has_reported(view)) {
        g_signal_handlers_disconnect_by_data(view, started);
        report_after_settling(monotonic_microseconds() - *static_cast<long long*>(started));
    }
}

int run_minimal_window(long long started, const std::string& url, int argc, char** argv) {
    gtk_init(&argc, &argv);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    auto* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_minimal_title), &started);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 1;
}

// Notes when `main` first reports and ends the sample once every window's page has reported.
class ReportWatch final : public trellis::Extension {
public:
    ReportWatch(long long started, std::size_t windows) : m_started{started}, m_windows{windows} {}
    std::string_view name() const override { return "bench-report-watch"; }
    void on_window_created(const trellis::AppHandle&, trellis::Window& window) override {
        auto* view = static_cast<trellis::gtk::AppWindow&>(window).web_view();
        m_labels[view] = window.label();
        g_signal_connect(view, "notify::title", G_CALLBACK(on_title), this);
    }

private:
    static void on_title(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto& watch = *static_cast<ReportWatch*>(self);
        if (!has_reported(view)) {
            return;
        }
        const auto& label = watch.m_labels.at(view);
        if (label == "main" && watch.m_to_main_report == 0) {
            watch.m_to_main_report = monotonic_microseconds() - watch.m_started;
        }
        const bool first_time = watch.m_reported.insert(label).second;
        if (first_time && watch.m_reported.size() == watch.m_windows && watch.m_to_main_report != 0) {
            report_after_settling(watch.m_to_main_report);
        }
    }

    long long m_started;
    std::size_t m_windows;
    long long m_to_main_report = 0;
    std::map<WebKitWebView*, std::string> m_labels;
    std::set<std::string> m_reported;
};

// The configuration as it ships, its front end served by the bench's server.
int run_shell(long long started, const std::string& origin, int argc, char** argv) {
    trellis::glib::ExitSignalWatch exit_signals;
    auto context = varnu::config::generated_context();
    context.frontend_source = trellis::FrontendSource::production;
    context.config.build.frontend = trellis::Url::parse(origin + "/").value();
    const auto windows = context.window_definitions().size();
    trellis::Builder builder;
    builder.extension(std::make_unique<ReportWatch>(started, windows));
    trellis::gtk::run_application(std::move(context), std::move(builder).parts(), argc, argv,
                                  trellis::installed_executable(), exit_signals);
    return 1;
}

struct Sample {
    double milliseconds = 0;
    double ui_pss = 0;
    double tree_pss = 0;
    double web_processes = 0;
    double settled_tree_pss = 0;
};

Sample measure(const char* self, const std::string& kind, const std::string& origin) {
    const auto started = std::to_string(monotonic_microseconds());
    const auto command = std::string{self} + " " + kind + " " + started + " " + origin;
    FILE* child = ::popen(command.c_str(), "r");
    long long elapsed = 0;
    long ui_pss = 0;
    long tree_pss = 0;
    int web_processes = 0;
    long settled_tree_pss = 0;
    if (child == nullptr || std::fscanf(child, "%lld %ld %ld %d %ld", &elapsed, &ui_pss, &tree_pss,
                                        &web_processes, &settled_tree_pss) != 5) {
        std::fprintf(stderr, "startup_bench: the %s sample failed\n", kind.c_str());
        std::exit(1);
    }
    ::pclose(child);
    return Sample{static_cast<double>(elapsed) / 1000.0, static_cast<double>(ui_pss),
                  static_cast<double>(tree_pss), static_cast<double>(web_processes),
                  static_cast<double>(settled_tree_pss)};
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return Spread{values.front(), values[values.size() / 2], values.back()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4) { // a sample: KIND STARTED ORIGIN
        const std::string kind = argv[1];
        const long long started = std::stoll(argv[2]);
        const std::string origin = argv[3];
        int child_argc = 1;
        return kind == "minimal" ? run_minimal_window(started, origin + "/", child_argc, argv)
                                 : run_shell(started, origin, child_argc, argv);
    }
    trellis::testing::LocalHttpServer server{STARTUP_BENCH_PAGE_DIR};
    constexpr std::array kinds{"minimal", "shell"};
    std::map<std::string, std::vector<Sample>> samples;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which kind goes first, so neither always follows the other's exit.
        for (std::size_t index = 0; index < kinds.size(); ++index) {
            const std::string kind = kinds[(index + round) % kinds.size()];
            samples[kind].push_back(measure(argv[0], kind, server.origin()));
        }
    }
    struct Measure {
        const char* name;
        double Sample::*field;
    };
    constexpr std::array measures{
        Measure{"start-up to main's first report (ms)", &Sample::milliseconds},
        Measure{"PSS of the UI process (KiB)", &Sample::ui_pss},
        Measure{"PSS of the process tree, loaded (KiB)", &Sample::tree_pss},
        Measure{"PSS of the process tree, 3 s on (KiB)", &Sample::settled_tree_pss},
        Measure{"web processes", &Sample::web_processes},
    };
    std::printf("%d alternating rounds; minimal: one WebKitGTK window; shell: the shipped four windows\n",
                rounds);
    std::printf("%-38s %10s %10s   ratio of medians (min / median / max of shell÷minimal per round)\n", "",
                "minimal", "shell");
    for (const auto& [name, field] : measures) {
        std::vector<double> minimal;
        std::vector<double> shell;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            minimal.push_back(samples["minimal"][round].*field);
            shell.push_back(samples["shell"][round].*field);
            ratios.push_back(shell.back() / minimal.back());
        }
        const auto reference = spread(minimal).median;
        const auto measured = spread(shell).median;
        const auto ratio = spread(ratios);
        std::printf("%-38s %10.1f %10.1f   %.2f (%.2f / %.2f / %.2f)\n", name, reference, measured,
                    measured / reference, ratio.min, ratio.median, ratio.max);
    }
    std::printf("goal: at most 1.15 in start-up time and in settled PSS of the process tree\n");
    return 0;
}

// Start-up to first page loaded, and memory (PSS) once it has loaded: a trellis application with one window
// beside a minimal WebKitGTK window showing the same page. Run inside scripts/desktop-session:
//     scripts/desktop-session build/bench/startup_bench
// Each sample is a fresh process; the two kinds alternate. Goal: trellis at most 1.1 times the minimal
// window.

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/generated_context.hpp"
#include "framework/application_context.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/app_window.hpp"
#include "integration/local_http_server.hpp"

namespace {

constexpr int samples = 7;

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

// This process and every process below it (the engine's web and network processes).
long tree_pss_kib() {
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
    long total = 0;
    for (const auto pid : tree) {
        total += pss_kib(pid);
    }
    return total;
}

void report_and_quit(long long started) {
    std::printf("%lld %ld %ld\n", monotonic_microseconds() - started, pss_kib(getpid()), tree_pss_kib());
    std::fflush(stdout);
    std::_Exit(0);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer started) {
    if (event == WEBKIT_LOAD_FINISHED) {
        report_and_quit(*static_cast<long long*>(started));
    }
}

int run_minimal_window(long long started, const std::string& url, int argc, char** argv) {
    gtk_init(&argc, &argv);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    auto* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &started);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 1;
}

// Reports once the window's first page has loaded.
class FirstLoad final : public trellis::Extension {
public:
    explicit FirstLoad(long long& started) : m_started{started} {}
    std::string_view name() const override { return "bench-first-load"; }
    void on_window_created(const trellis::AppHandle&, trellis::Window& window) override {
        g_signal_connect(static_cast<trellis::gtk::AppWindow&>(window).web_view(), "load-changed",
                         G_CALLBACK(on_load_changed), &m_started);
    }

private:
    long long& m_started;
};

int run_trellis_window(long long started, const std::string& origin, int argc, char** argv) {
    auto context = varnu::config::generated_context();
    context.frontend_source = trellis::FrontendSource::production;
    context.config.build.frontend = trellis::Url::parse(origin + "/").value();
    auto main_window = context.config.app.windows.front();
    main_window.url = trellis::FrontendPath{"/blank.html"};
    context.config.app.windows = {main_window};
    trellis::Builder{}.extension(std::make_unique<FirstLoad>(started)).run(std::move(context), argc, argv);
    return 1;
}

struct Sample {
    double milliseconds = 0;
    long ui_pss = 0;
    long total_pss = 0;
};

Sample measure(const char* self, const std::string& kind, const std::string& origin) {
    const auto started = std::to_string(monotonic_microseconds());
    const auto command = std::string{self} + " " + kind + " " + started + " " + origin;
    FILE* child = ::popen(command.c_str(), "r");
    Sample sample;
    long long elapsed = 0;
    if (child == nullptr ||
        std::fscanf(child, "%lld %ld %ld", &elapsed, &sample.ui_pss, &sample.total_pss) != 3) {
        std::fprintf(stderr, "startup_bench: the %s sample failed\n", kind.c_str());
        std::exit(1);
    }
    ::pclose(child);
    sample.milliseconds = static_cast<double>(elapsed) / 1000.0;
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4) { // a sample: KIND STARTED ORIGIN
        const std::string kind = argv[1];
        const long long started = std::stoll(argv[2]);
        const std::string origin = argv[3];
        int child_argc = 1;
        return kind == "minimal" ? run_minimal_window(started, origin + "/blank.html", child_argc, argv)
                                 : run_trellis_window(started, origin, child_argc, argv);
    }
    trellis::testing::LocalHttpServer server{STARTUP_BENCH_PAGE_DIR};
    std::map<std::string, std::array<std::vector<double>, 3>> results;
    for (int index = 0; index < samples; ++index) {
        for (const std::string kind : {"minimal", "trellis"}) {
            const auto sample = measure(argv[0], kind, server.origin());
            results[kind][0].push_back(sample.milliseconds);
            results[kind][1].push_back(static_cast<double>(sample.ui_pss));
            results[kind][2].push_back(static_cast<double>(sample.total_pss));
        }
    }
    const char* measures[] = {"start-up to first page loaded (ms)", "PSS of the UI process (KiB)",
                              "PSS with the engine's processes (KiB)"};
    std::printf("median of %d fresh processes each      minimal   trellis   ratio (goal <= 1.1)\n", samples);
    for (int measure_index = 0; measure_index < 3; ++measure_index) {
        const auto minimal = median(results["minimal"][measure_index]);
        const auto trellis = median(results["trellis"][measure_index]);
        std::printf("%-40s %9.1f %9.1f   %.2f\n", measures[measure_index], minimal, trellis,
                    trellis / minimal);
    }
    return 0;
}

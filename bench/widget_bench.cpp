// The widget extension against a bare cairo and pango program.
//
//   LumenwidgetRun/5     one run of Lumenwidget, as the system starts it, for
//                        one activity in the five presentations at scale 3:
//                        wall time from the start of the process to its end,
//                        after the last file is written; the process's peak
//                        resident memory
//   LumenwidgetRun/1     the same for the lock-screen banner alone
//   BareBanner           widget_bare_banner, plain cairo and pango calls
//                        drawing the same banner (the image, the two lines
//                        with their shadows) into one PNG; same measures
//   Phases               in-process, what the five presentations cost:
//                        building and laying out the views, rendering and
//                        PNG encoding, each in milliseconds per run
//
// The runs take turns, so both sides see the same machine. At the end a
// summary sets the widget beside the bare program and against its targets
// (at most 1.3 times the bare peak memory, at most 1.5 times its time for
// the lock-screen banner) and gives the phases' shares of a whole run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <Lumenwidget/LumenwidgetLiveActivity.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/json.h>
#include <platform/widgetkit/render.h>
#include <platform/widgetkit/system_side.h>
#include <test_support/process.h>
#include <test_support/support.h>

namespace {

using namespace platform::widgetkit;

struct Measure {
  std::vector<double> seconds;
  long peakKilobytes = 0;
  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};
std::map<std::string, Measure> g_measures;

test_support::TempDir& Folder() {
  static test_support::TempDir folder;
  return folder;
}

const char kData[] = R"({"endTimestamp": 1798729200, "descriptionText": "Feed your pet"})";

std::string RequestFile(bool allPresentations) {
  const std::string path = Folder() / (allPresentations ? "five.json" : "one.json");
  if (!std::filesystem::exists(path)) {
    test_support::WriteFile(
        path, std::string(R"({"device": {"lockScreenWidth": 393, "scale": 3}, "activities": [{"id": "a1", "data": )") +
                  kData + "}], \"presentations\": " +
                  (allPresentations ? R"(["lockScreen", "expanded", "compactLeading", "compactTrailing", "minimal"])"
                                    : R"(["lockScreen"])") +
                  "}");
  }
  return path;
}

// Runs the program to its end; answers the wall time and adds the peak
// resident memory to the measure.
double Run(const std::vector<std::string>& arguments, const std::vector<std::string>& variables, Measure& measure) {
  std::vector<std::string> entries = test_support::MergedEnvironment(variables);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "widget_bench: cannot start %s\n", args[0].c_str());
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "widget_bench: %s failed\n", args[0].c_str());
    std::exit(1);
  }
  measure.peakKilobytes = std::max(measure.peakKilobytes, usage.ru_maxrss);
  measure.seconds.push_back(seconds);
  return seconds;
}

void LumenwidgetRun(benchmark::State& state) {
  const bool all = state.range(0) == 5;
  Measure& measure = g_measures[all ? "widget5" : "widget1"];
  for (auto _ : state) {
    state.SetIterationTime(Run({LUMENWIDGET_PATH},
                               {"PLATFORM_WIDGET_REQUEST=" + RequestFile(all),
                                "PLATFORM_WIDGET_SNAPSHOTS=" + Folder() / "snapshots", "PLATFORM_CLOCK=virtual",
                                "PLATFORM_CLOCK_START=1798725600"},
                               measure));
  }
  state.counters["peak_MB"] = double(measure.peakKilobytes) / 1024;
}
BENCHMARK(LumenwidgetRun)->Arg(5)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BareBanner(benchmark::State& state) {
  Measure& measure = g_measures["bare"];
  for (auto _ : state) {
    state.SetIterationTime(Run({BARE_BANNER_PATH, std::string(LUMENWIDGET_BUNDLE) + "/pet-live-activity-banner@3x.png",
                                Folder() / "bare.png"},
                               {}, measure));
  }
  state.counters["peak_MB"] = double(measure.peakKilobytes) / 1024;
}
BENCHMARK(BareBanner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void Phases(benchmark::State& state) {
  setenv("PLATFORM_BUNDLE", LUMENWIDGET_BUNDLE, 1);
  platform::clock::UseVirtualClock(1798725600);
  const DeviceModel device{393, 3};
  LayoutEnvironment environment = ExtensionEnvironment(device);
  const auto attributes = platform::JSONObjectWithData(std::string(R"({"data": )") + kData + "}");
  const auto contentState = platform::JSONObjectWithData(R"({"data": {}})");
  const WidgetConfiguration configuration = LumenwidgetLiveActivity().body();
  using Clock = std::chrono::steady_clock;
  double layout = 0, render = 0, encode = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto views = configuration.buildActivity(*attributes, *contentState, "a1", nullptr);
    std::vector<PresentationLayout> laidOut;
    for (Presentation p : {Presentation::lockScreen, Presentation::expanded, Presentation::compactLeading,
                           Presentation::compactTrailing, Presentation::minimal}) {
      laidOut.push_back(LayOutPresentation(*views, p, device, environment));
    }
    auto t1 = Clock::now();
    std::vector<Snapshot> snapshots;
    for (const PresentationLayout& p : laidOut) snapshots.push_back(Snapshot::render(p.tree, p.size, device.scale, p.background));
    auto t2 = Clock::now();
    for (const Snapshot& s : snapshots) benchmark::DoNotOptimize(s.pngData());
    auto t3 = Clock::now();
    layout += std::chrono::duration<double>(t1 - t0).count();
    render += std::chrono::duration<double>(t2 - t1).count();
    encode += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = double(state.iterations());
  g_measures["layout"].seconds = {layout / n};
  g_measures["render"].seconds = {render / n};
  g_measures["encode"].seconds = {encode / n};
  state.counters["layout_ms"] = layout / n * 1000;
  state.counters["render_ms"] = render / n * 1000;
  state.counters["encode_ms"] = encode / n * 1000;
}
BENCHMARK(Phases)->Unit(benchmark::kMillisecond)->Iterations(20);

void Summary() {
  const Measure& five = g_measures["widget5"];
  const Measure& one = g_measures["widget1"];
  const Measure& bare = g_measures["bare"];
  if (five.seconds.empty() || one.seconds.empty() || bare.seconds.empty()) return;
  const double ms = 1000, mb = 1024;
  std::printf("\nLumenwidget beside the bare cairo and pango program (medians of 20 runs each)\n");
  std::printf("  %-42s %9s %9s\n", "", "time", "peak RSS");
  std::printf("  %-42s %7.1f ms %6.1f MB\n", "Lumenwidget, 1 activity, 5 presentations", five.median() * ms,
              five.peakKilobytes / mb);
  std::printf("  %-42s %7.1f ms %6.1f MB\n", "Lumenwidget, lock-screen banner alone", one.median() * ms,
              one.peakKilobytes / mb);
  std::printf("  %-42s %7.1f ms %6.1f MB\n", "bare program, lock-screen banner", bare.median() * ms,
              bare.peakKilobytes / mb);
  const double timeRatio = one.median() / bare.median();
  const double memoryRatio = double(std::max(one.peakKilobytes, five.peakKilobytes)) / double(bare.peakKilobytes);
  std::printf("  banner time: %.2f x the bare program's (target at most 1.5) %s\n", timeRatio,
              timeRatio <= 1.5 ? "met" : "MISSED");
  std::printf("  peak memory: %.2f x the bare program's (target at most 1.3) %s\n", memoryRatio,
              memoryRatio <= 1.3 ? "met" : "MISSED");
  if (!g_measures["layout"].seconds.empty()) {
    const double total = five.median();
    const double layout = g_measures["layout"].seconds[0], render = g_measures["render"].seconds[0],
                 encode = g_measures["encode"].seconds[0];
    std::printf("  shares of the 5-presentation run: building and layout %.0f%%, rendering %.0f%%, "
                "PNG encoding %.0f%%, the rest (start, fonts, assets, files) %.0f%%\n",
                100 * layout / total, 100 * render / total, 100 * encode / total,
                100 * std::max(0.0, total - layout - render - encode) / total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  return 0;
}

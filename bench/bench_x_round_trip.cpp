// One round trip to the X server ($DISPLAY) after the server has been left
// idle for a while, as it is between the requests of a program that works
// in between (SDL's start makes about 80 of them, our window and the first
// frame about 60 more): the cost a start-up pays per request it waits on.
// On a virtual machine a server idle for a millisecond or more answers far
// later than one kept busy, its processor having halted.
//   DISPLAY=:N build/bin/bench_x_round_trip
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// One connection for every case, as a start-up has.
Display* Connection(void) {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

void RoundTripAfterIdle(benchmark::State& state) {
    Display* display = Connection();
    if (!display) {
        state.SkipWithError("no X display (set DISPLAY)");
        return;
    }
    const auto idle = std::chrono::microseconds(state.range(0));
    XSync(display, False);
    for (auto _ : state) {
        // Busy, as a program working between its requests is.
        auto until = std::chrono::steady_clock::now() + idle;
        while (std::chrono::steady_clock::now() < until) {
        }
        auto start = std::chrono::steady_clock::now();
        XSync(display, False);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK(RoundTripAfterIdle)
    ->ArgName("idle_us")
    ->Arg(0)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK_MAIN();

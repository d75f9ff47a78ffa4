#pragma once

// What the two Python modules do with the interpreter around a run of the core: look for its
// signals while the run goes on, and let go of its lock while the run needs none.

#include <pybind11/pybind11.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace motifloom::binding {

namespace py = pybind11;

// The signal poll of a run (REQUEST::pollSignals): runs the interpreter's signal handlers, taking
// its lock whether or not the caller holds it, so that Ctrl-C (KeyboardInterrupt) passes out of
// the run as error_already_set.
inline bool pythonSignals() {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return false;
}

// Ctrl-C as the process receives it, counted whichever thread runs: the interpreter runs its
// handlers on the main thread alone, and two signals between two of its checks become one.
inline std::atomic<std::uint64_t> interruptsReceived{0};
inline struct sigaction handlerBefore {};

extern "C" inline void countInterrupt(int signum, siginfo_t* info, void* context) {
    interruptsReceived.fetch_add(1, std::memory_order_relaxed);
    if ((handlerBefore.sa_flags & SA_SIGINFO) != 0) {
        handlerBefore.sa_sigaction(signum, info, context);
    } else if (handlerBefore.sa_handler != SIG_DFL && handlerBefore.sa_handler != SIG_IGN) {
        handlerBefore.sa_handler(signum);
    }
}

// Puts the count in front of whatever handles SIGINT now. The interpreter puts its own handler
// back whenever a script sets one, so this is done again at every poll; a signal ignored or left
// to its default is left alone. Call with the interpreter lock held, which keeps out the
// interpreter's own changes.
inline void countInterrupts() {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0) {
        if (current.sa_sigaction == countInterrupt) return;
    } else if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
        return;
    }
    // Ours is not installed, so nothing reads handlerBefore while it changes.
    handlerBefore = current;
    struct sigaction mine = current;
    mine.sa_flags |= SA_SIGINFO;
    mine.sa_sigaction = countInterrupt;
    sigaction(SIGINT, &mine, nullptr);
}

// Whether Ctrl-C means KeyboardInterrupt here: a script that handles SIGINT itself (a batch
// that waits on other threads, say) stops its runs in its own way.
inline bool ctrlCInterrupts() {
    py::module_ signal = py::module_::import("signal");
    return signal.attr("getsignal")(signal.attr("SIGINT")).is(signal.attr("default_int_handler"));
}

[[noreturn]] inline void raiseKeyboardInterrupt() {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// A signal poll that lets the first Ctrl-C stop the run with its answer kept, and a second one
// pass out as KeyboardInterrupt, for a caller that cannot wait for the answer to be handed over.
// Any other exception a signal handler raises passes out at once. A run on another thread than
// the main one hears Ctrl-C from the count, since the interpreter's handlers never run there.
// `stop`, unless None, is an object whose is_set() answering true stops the run as Ctrl-C does.
// Build it with the interpreter lock held.
inline std::function<bool()> pythonSignalsKeepingTheAnswer(py::object stop) {
    countInterrupts();
    const std::uint64_t start = interruptsReceived.load();
    const auto mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    // Its last copy may go on a thread of the run's, which must take the lock to let go of it.
    std::shared_ptr<py::object> held(new py::object(std::move(stop)), [](py::object* object) {
        py::gil_scoped_acquire gil;
        delete object;
    });
    return [start, mainThread, held, seenBefore = std::uint64_t{0}, interrupted = false]() mutable {
        py::gil_scoped_acquire gil;
        countInterrupts();
        const std::uint64_t seen = interruptsReceived.load() - start;
        if (PyThread_get_thread_ident() == mainThread) {
            if (PyErr_CheckSignals() != 0) {
                // Two signals the interpreter took for one are two all the same.
                if (interrupted || seen >= 2 || !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
                    throw py::error_already_set();
                PyErr_Clear();
                interrupted = true;
            }
        } else if (seen != seenBefore) {
            seenBefore = seen;
            if (ctrlCInterrupts()) {
                if (interrupted || seen >= 2) raiseKeyboardInterrupt();
                interrupted = true;
            }
        }
        if (interrupted) return true;
        return !held->is_none() && held->attr("is_set")().cast<bool>();
    };
}

// Runs `work` with the interpreter lock released. Call it only once every argument has been
// converted from Python objects.
template <typename Work>
auto withoutInterpreter(Work&& work) {
    py::gil_scoped_release release;
    return std::forward<Work>(work)();
}

}  // namespace motifloom::binding

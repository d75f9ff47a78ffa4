#pragma once

// What the two Python modules do with the interpreter around a run of the core: look for its
// signals while the run goes on, and let go of its lock while the run needs none.

#include <pybind11/pybind11.h>

#include <functional>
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

// A signal poll that lets the first Ctrl-C stop the run with its answer kept, and a second one
// pass out as KeyboardInterrupt, for a caller that cannot wait for the answer to be handed over.
// Any other exception a signal handler raises passes out at once.
inline std::function<bool()> pythonSignalsKeepingTheAnswer() {
    return [interrupted = false]() mutable {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() == 0) return false;
        if (interrupted || !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
        PyErr_Clear();
        interrupted = true;
        return true;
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

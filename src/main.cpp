#include "main.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace motifloom {

std::vector<std::string> outputPathVec(const RNA& record, const std::vector<ONE_PATH>& paths) {
    if (paths.empty()) {
        // The bound is unsigned 64-bit: a narrower type would print nonsense past 2 GiB of input.
        return {"  --- No pathway found ---  . Assembly Index = " + std::to_string(upperBound(record))};
    }
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const ONE_PATH& path = paths[k];
        std::string line = "Pathway " + std::to_string(k + 1) +
                           " --- Assembly Index = " + std::to_string(path.assemblyIndex) + " --- ";
        for (std::size_t i = 0; i < path.dupCounts.size(); ++i) {
            line += std::to_string(path.dupCounts[i]);
            line += " * ";
            line += path.dupStrs[i];
            line += " --- ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> motifloom(std::vector<std::string>& strings) {
    RunContext ctx;
    return motifloom(strings, ctx);
}

std::vector<std::string> motifloom(std::vector<std::string>& strings, RunContext& ctx) {
    const RNA record(strings);
    const SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
    return outputPathVec(record, found.paths);
}

}  // namespace motifloom

namespace py = pybind11;

namespace {

// The request's targets and the report's lines, as their own types so that the signature reads
// "(arg0: List[str]) -> List[str]" with any binding version.
struct Targets {
    std::vector<std::string> strings;
};
struct Lines {
    std::vector<std::string> lines;
};

}  // namespace

namespace pybind11::detail {

template <>
struct type_caster<Targets> {
    PYBIND11_TYPE_CASTER(Targets, const_name("List[str]"));

    bool load(handle src, bool convert) {
        make_caster<std::vector<std::string>> inner;
        if (!inner.load(src, convert)) return false;
        value.strings = cast_op<std::vector<std::string>&&>(std::move(inner));
        return true;
    }
};

template <>
struct type_caster<Lines> {
    PYBIND11_TYPE_CASTER(Lines, const_name("List[str]"));

    // A duplicate may split a multi-byte character, so a line need not be valid UTF-8; escaping
    // the stray bytes keeps every line printable instead of losing the whole result.
    static handle cast(const Lines& src, return_value_policy, handle) {
        list result;
        for (const std::string& line : src.lines) {
            PyObject* text =
                PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "backslashreplace");
            if (text == nullptr) throw error_already_set();
            result.append(reinterpret_steal<str>(text));
        }
        return result.release();
    }
};

}  // namespace pybind11::detail

namespace {

const char* const kModuleDoc = R"(
        Motifloom
        -----------------------

        .. currentmodule:: motifloom

        .. autosummary::
           :toctree: _generate

           motifloom
    )";

Lines runRequest(Targets targets) {
    motifloom::RunContext ctx;
    // The call holds the interpreter for its whole length; looking for a pending signal now
    // and then lets Ctrl-C end it with KeyboardInterrupt.
    ctx.stopRequested = [] {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        return false;
    };
    return {motifloom::motifloom(targets.strings, ctx)};
}

}  // namespace

PYBIND11_MODULE(_motifloom, m) {
    m.doc() = kModuleDoc;
    m.def("motifloom", &runRequest, R"(
        motifloom

    )");
    m.attr("__version__") = MOTIFLOOM_VERSION;
}

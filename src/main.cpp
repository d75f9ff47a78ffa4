// The `_motifloom` module: converts the targets, runs the driver, converts the lines.
#include "main.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "main_INTERPRETER.h"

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

const char* const kModuleDoc = R"(The assembly index of strings, as report lines.

The assembly index of a set of strings is the fewest joins of two pieces that build them all,
starting from their single characters, when every piece once built may be used again. This
module's one function answers it by the exhaustive search, with every best pathway, as text.

For characters rather than bytes, time and memory limits, Ctrl-C that keeps the best so far,
runs on threads, processes or a cluster, and typed results: the motifloom package
(motifloom.assemble, motifloom.assemble_many).)";

const char* const kFunctionDoc = R"(The assembly index of the targets, one report line for each best pathway.

The one argument, the targets, is a list or tuple of str (or bytes). A str counts as the bytes
of its UTF-8 encoding, so a character outside ASCII is several bytes and a piece may end inside
one (such bytes show as backslash escapes); the order of the targets does not matter. Each line
reads "Pathway k --- Assembly Index = n --- c * piece --- ...", with each reused piece and how
often it is reused; with nothing to reuse the one line gives the joins without reuse,
"  --- No pathway found ---  . Assembly Index = n".

The call keeps the interpreter lock until it returns, as this interface always has, so other
Python threads wait for it; it runs without a time or memory limit, and Ctrl-C raises
KeyboardInterrupt. Characters, limits, threads and processes are the motifloom package's.)";

// Keeps the interpreter lock for the whole call, as this module always has: callers may rely on
// one request at a time per interpreter. It stops on Ctrl-C the same way as the package's module.
Lines runRequest(Targets targets) {
    motifloom::REQUEST request;
    request.pollSignals = motifloom::binding::pythonSignals;
    return {motifloom::motifloom(targets.strings, request)};
}

}  // namespace

PYBIND11_MODULE(_motifloom, m) {
    m.doc() = kModuleDoc;
    m.def("motifloom", &runRequest, kFunctionDoc);
    m.attr("__version__") = MOTIFLOOM_VERSION;
}

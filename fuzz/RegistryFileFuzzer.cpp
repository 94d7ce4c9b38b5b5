// libFuzzer entry for the REGEDIT4 store file's reader: the input is a
// store file. It must parse or fail with ERegistry(RegErrorBadDb), never
// crash, hang or fail otherwise; and what parses must come back unchanged
// through the writer:
//   - FormatRegFile of the document parses again to the same keys and
//     values, in the same order, byte for byte;
//   - formatting that second document gives the same text (the writer's
//     form is a fixed point).
// Built by fuzz/CMakeLists.txt; tests/settings/CMakeLists.txt replays the
// seeds in fuzz/corpus/registry as a normal test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/portable/RegistryFile.h"

namespace {

using lexishift::platform::ERegistry;
using lexishift::platform::TRegFileDocument;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "registry fuzzer: %s\n", what);
    std::abort();
}

bool SameDocument(const TRegFileDocument& a, const TRegFileDocument& b) {
    if (a.Keys.size() != b.Keys.size()) return false;
    for (std::size_t k = 0; k < a.Keys.size(); ++k) {
        const auto& x = a.Keys[k];
        const auto& y = b.Keys[k];
        if (x.Path != y.Path || x.Values.size() != y.Values.size()) return false;
        for (std::size_t v = 0; v < x.Values.size(); ++v)
            if (x.Values[v].Name != y.Values[v].Name || x.Values[v].Type != y.Values[v].Type ||
                x.Values[v].Bytes != y.Values[v].Bytes)
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TRegFileDocument doc;
    try {
        doc = lexishift::platform::ParseRegFile(text, "fuzz.reg");
    } catch (const ERegistry& e) {
        if (e.ErrorCode != lexishift::platform::RegErrorBadDb) Fail("a parse failure that is not RegErrorBadDb");
        return 0;
    }
    std::string written;
    TRegFileDocument again;
    try {
        written = lexishift::platform::FormatRegFile(doc);
        again = lexishift::platform::ParseRegFile(written, "fuzz.reg");
    } catch (const ERegistry& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("a parsed document does not come back through the writer");
    }
    if (!SameDocument(doc, again)) Fail("the written document parses to other keys or values");
    if (lexishift::platform::FormatRegFile(again) != written) Fail("the writer's text is no fixed point");
    return 0;
}

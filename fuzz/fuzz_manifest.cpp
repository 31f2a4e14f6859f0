// The update manifest as the server might send it: any bytes. A manifest comes back only when it
// is an object announcing a newer version at an https address; otherwise there is a sentence.
#include <cstdint>
#include <string_view>

#include "core/updater.h"
#include "fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = updater::_evaluate_manifest(body, "2.0.1");
    fuzz::check(result.manifest.has_value() != result.error.has_value() ||
                    (!result.manifest && !result.error),
                "a manifest and an error at once");
    if (result.error) fuzz::check(!result.error->empty(), "an empty error sentence");
    if (result.manifest) {
        const Json& manifest = *result.manifest;
        fuzz::check(manifest.is_object(), "a manifest that is not an object");
        const auto url = manifest.find("url");
        fuzz::check(url != manifest.end() && url->is_string() &&
                        url->get_ref<const std::string&>().starts_with("https://"),
                    "a manifest without an https address");
        // The program hands the manifest on by value: copying and writing it must hold.
        const Json copy = manifest;
        fuzz::check(!copy.dump().empty(), "a manifest that writes as nothing");
    }
    return 0;
}

// A UDP datagram on the OSC port: any bytes from any sender. It is taken only in one of the exact
// forms, with a name or label of bounded length; everything else is refused or ignored.
#include <cstdint>
#include <span>

#include "core/osc_request.h"
#include "fuzz_support.h"

using namespace quorvel;

namespace {

// The pairing code, when the sender carried one, goes last.
std::vector<std::byte> resend(const OscRequest& request) {
    std::vector<OscValue> values;
    std::string_view path = OSC_STATUS_PATH;
    switch (request.kind) {
        case OscRequest::Kind::command:
            path = OSC_COMMAND_PATH;
            values.emplace_back(request.argument);
            break;
        case OscRequest::Kind::key:
            path = OSC_KEY_PATH;
            values.emplace_back(request.argument);
            break;
        case OscRequest::Kind::status:
            if (request.reply_port != 0) values.emplace_back(std::int32_t{request.reply_port});
            break;
    }
    if (!request.secret.empty()) values.emplace_back(request.secret);
    return osc_message(path, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OscParse parse = parse_osc(std::span(reinterpret_cast<const std::byte*>(data), size));
    fuzz::check(!(parse.request && !parse.refused.empty()), "taken and refused at once");
    if (!parse.request) return 0;
    const OscRequest& request = *parse.request;
    if (request.kind == OscRequest::Kind::status) {
        fuzz::check(request.argument.empty(), "a status request with a name");
    } else {
        fuzz::check(!request.argument.empty() && request.argument.size() <= OSC_MAX_ARGUMENT,
                    "a name of the wrong length");
        fuzz::check(request.argument.find('\0') == std::string::npos, "a name with a NUL");
        fuzz::check(request.reply_port == 0, "a command with a reply port");
    }
    // What was taken is what an honest sender would have sent: it reads back the same.
    fuzz::check(parse_osc(resend(request)).request == request, "a request that does not read back");
    return 0;
}

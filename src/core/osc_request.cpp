/*
 * Turns a received datagram into a checked request, and answer values back into a datagram, with
 * liblo doing the coding. Parsing goes from the path to the type tags to the argument values, and
 * each step relies on the one before. A foreign path ends it with an empty result; once the path
 * is ours, each failure carries a reason. A secret is extracted here but not compared with
 * anything. Neither direction keeps state between calls.
 */
#include "osc_request.h"

#include <lo/lo_lowlevel.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvel {

namespace {

// Larger than any UDP datagram: what is bigger was not read from one.
constexpr std::size_t MAX_DATAGRAM = 65536;

struct MessageFree {
    void operator()(lo_message m) const { lo_message_free(m); }
};
using Message = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;

OscParse refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}

// An argument's bytes. liblo aligns arguments to four bytes, not to the eight its union asks
// for, so no member of the union is read in place.
const char* argument_bytes(const lo_arg* arg) {
    return reinterpret_cast<const char*>(arg);
}

}  // namespace

OscParse parse_osc(std::span<const std::byte> datagram) {
    if (datagram.empty() || datagram.size() > MAX_DATAGRAM) return {};
    // liblo reads from a mutable buffer; it never writes to it, but the copy keeps that its own
    // business.
    std::vector<std::byte> data(datagram.begin(), datagram.end());
    // The path is read before the full decode, so that a malformed message is refused with a
    // reason only when it names one of our paths.
    const char* raw_path = lo_get_path(data.data(), static_cast<ssize_t>(data.size()));
    if (raw_path == nullptr) return {};
    const std::string_view path(raw_path, strnlen(raw_path, data.size()));
    OscRequest request;
    if (path == OSC_COMMAND_PATH) {
        request.kind = OscRequest::Kind::command;
    } else if (path == OSC_KEY_PATH) {
        request.kind = OscRequest::Kind::key;
    } else if (path == OSC_STATUS_PATH) {
        request.kind = OscRequest::Kind::status;
    } else {
        return {};
    }

    int result = 0;
    const Message message(lo_message_deserialise(data.data(), data.size(), &result));
    if (!message) return refuse("not a valid OSC message");
    const char* types = lo_message_get_types(message.get());
    const std::string_view type_tags = types != nullptr ? types : "";
    lo_arg** argv = lo_message_get_argv(message.get());

    // A pairing secret, when the sender carries one, is the last argument, a string.
    std::string_view tags = type_tags;
    const bool status = request.kind == OscRequest::Kind::status;
    // A lone string is the secret for a status request but the name for a command or key. So ",is"
    // leaves "i" after the secret is cut off, and ",ss" leaves "s".
    const bool carries_secret = status ? (tags == "s" || tags == "is") : tags == "ss";
    if (carries_secret) {
        const char* secret = argument_bytes(argv[tags.size() - 1]);
        // Looking one byte past the limit tells a text of exactly 256 bytes, which is taken, from
        // a longer one, which gives 257.
        const std::size_t length = strnlen(secret, OSC_MAX_ARGUMENT + 1);
        if (length > OSC_MAX_ARGUMENT) return refuse("secret too long");
        request.secret.assign(secret, length);
        tags.remove_suffix(1);
    }

    if (request.kind == OscRequest::Kind::status) {
        if (tags.empty()) return {request, {}};
        if (tags != "i") return refuse("wrong arguments");
        std::int32_t port = 0;
        // Deserialising has already put the number into host byte order, so the bytes are copied
        // as they are.
        std::memcpy(&port, argument_bytes(argv[0]), sizeof port);
        // 0 is refused too, because a reply_port of 0 means the sender's own port.
        if (port < 1 || port > 65535) return refuse("no such port");
        request.reply_port = static_cast<std::uint16_t>(port);
        return {request, {}};
    }
    if (tags != "s") return refuse("wrong arguments");
    const char* text = argument_bytes(argv[0]);
    const std::size_t length = strnlen(text, OSC_MAX_ARGUMENT + 1);
    if (length == 0) return refuse("no name");
    if (length > OSC_MAX_ARGUMENT) return refuse("name too long");
    request.argument.assign(text, length);
    return {request, {}};
}

std::vector<std::byte> osc_message(std::string_view path, const std::vector<OscValue>& values) {
    const Message message(lo_message_new());
    if (!message) return {};
    for (const OscValue& value : values) {
        int failed = 0;
        if (const auto* s = std::get_if<std::string>(&value)) {
            failed = lo_message_add_string(message.get(), s->c_str());
        } else if (const auto* f = std::get_if<float>(&value)) {
            failed = lo_message_add_float(message.get(), *f);
        } else {
            failed = lo_message_add_int32(message.get(), std::get<std::int32_t>(value));
        }
        if (failed != 0) return {};
    }
    const std::string path_text(path);
    std::size_t size = 0;
    // Without a buffer of ours liblo allocates one with malloc, hence the std::free once the bytes
    // are copied.
    void* bytes = lo_message_serialise(message.get(), path_text.c_str(), nullptr, &size);
    if (bytes == nullptr) return {};
    std::vector<std::byte> out(static_cast<const std::byte*>(bytes),
                               static_cast<const std::byte*>(bytes) + size);
    std::free(bytes);
    return out;
}

}  // namespace quorvel

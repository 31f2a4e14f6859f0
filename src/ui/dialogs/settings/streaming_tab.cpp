// Tab "Streaming": the server the show goes live to, and how it is encoded.
#include "core/setting_keys.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// Hands FormTab the table that its page is built, loaded and stored from. The order of the rows is
// both their order on the form and the order in which they are written.
std::unique_ptr<SettingsTab> make_streaming_tab() {
    namespace s = keys::streaming;
    // Static because FormRows keeps a pointer to each Row, not a copy: the table has to stay in
    // place and unchanged while a streaming tab exists. Each setting is marked
    // written_when_changed, so an Apply writes only those the user edited; the closing note names
    // no setting.
    static const std::vector<Row> rows = {
        text_line("Server:", s::server, "localhost").written_when_changed(),
        whole("Port:", s::port, 1, 65535, 8000).written_when_changed(),
        text_line("Mount point:", s::mount, "/live").written_when_changed(),
        text_line("User:", s::user, "source").written_when_changed(),
        choice("Server type:", s::protocol,
               {{"Icecast", "icecast"}, {"Shoutcast (MP3 only)", "shoutcast"}}, "icecast")
            .written_when_changed(),
        choice("Encoder:", s::encoder, {{"Ogg Vorbis", "vorbis"}, {"MP3", "mp3"}}, "vorbis")
            .written_when_changed(),
        choice("Bit rate:", s::bitrate,
               {{"64 kbit/s", 64},
                {"96 kbit/s", 96},
                {"128 kbit/s", 128},
                {"160 kbit/s", 160},
                {"192 kbit/s", 192},
                {"256 kbit/s", 256},
                {"320 kbit/s", 320}},
               128)
            .written_when_changed(),
        text_line("Station name:", s::station, "").written_when_changed(),
        text_line("Title while no track plays:", s::idle_text, "")
            .named("Title while no track plays")
            .written_when_changed(),
        note("The password is asked for with File, Stream Password, and kept in the system's "
             "credential store, never in the settings file.  The stream is sent at the sample "
             "rate the audio runs at."),
    };
    // The vector converts to a span here, a view that copies no rows.
    return std::make_unique<FormTab>(SettingsTabId::streaming, rows);
}

}  // namespace quorvel

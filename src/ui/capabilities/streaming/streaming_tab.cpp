// Tab "Streaming": the server the show goes live to, and how it is encoded. A line under the
// form says whether the password crosses the network readable, and follows the choices made.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

#include "core/setting_keys.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

// The form is built once from the rows it is handed. The privacy line is then worked out from what
// those rows hold at the moment, not from the stored Config, so it already follows choices that
// are not yet saved. Two events refresh it: a change of the two controls it depends on, and a
// load.
class StreamingTab : public SettingsTab {
  public:
    explicit StreamingTab(std::span<const Row> rows) {
        namespace s = keys::streaming;
        QFormLayout* form = nullptr;
        QWidget* content = nullptr;
        _page = make_form_page(form, content);
        // The rows come first: the lookups by name below find only controls that already exist,
        // and the privacy line added last lands under them.
        _rows.add_all(*form, *content, rows);
        _privacy = new QLabel(content);
        _privacy->setObjectName(QStringLiteral("streaming_password_privacy"));
        _privacy->setWordWrap(true);
        // In the Tab order, so a screen reader reaches it after the choices it depends on (the
        // interaction flags reset the focus policy, so they come first).
        _privacy->setTextFormat(Qt::PlainText);
        _privacy->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
        _privacy->setFocusPolicy(Qt::StrongFocus);
        form->addRow(_privacy);
        // Either pointer stays null when the rows given hold no such control. The matching
        // connection is then left out, and the text is still worked out from the values. The label
        // is the context object of both connections, so they end with it and no slot writes to a
        // destroyed label.
        _protocol = content->findChild<QComboBox*>(control_name(s::protocol));
        _tls = content->findChild<QCheckBox*>(control_name(s::tls));
        if (_protocol)
            QObject::connect(_protocol, &QComboBox::currentIndexChanged, _privacy,
                             [this] { _say_privacy(); });
        if (_tls) QObject::connect(_tls, &QCheckBox::toggled, _privacy, [this] { _say_privacy(); });
        _say_privacy();
    }
    SettingsTabId id() const override { return SettingsTabId::streaming; }
    QWidget* page() const override { return _page; }
    // The explicit refresh is needed because a control set to the value it already shows emits no
    // change signal.
    void load(const Config& config, LoadMode mode) override {
        _rows.load(config, mode);
        _say_privacy();
    }
    void store(Config& config, ApplyNeeds& needs) override { _rows.store(config, needs); }

  private:
    // Shoutcast is tested first, so it wins over the check box: with Shoutcast chosen and TLS
    // ticked the text still says unencrypted. Each value's type is checked before it is read,
    // since reading a JSON value as the wrong type throws. A missing or mistyped value ends in the
    // last branch, the warning for an open connection.
    void _say_privacy() {
        namespace s = keys::streaming;
        const Json protocol = _rows.value(s::protocol);
        const Json tls = _rows.value(s::tls);
        QString text;
        if (protocol.is_string() && protocol.get<std::string>() == "shoutcast")
            text = QStringLiteral(
                "Shoutcast servers take the password unencrypted: anyone on the network "
                "between here and the server can read it.");
        else if (tls.is_boolean() && tls.get<bool>())
            text = QStringLiteral("The password and the stream are encrypted.");
        else
            text = QStringLiteral(
                "Without encryption the password crosses the network readable. Turn it on if "
                "the server has a TLS port.");
        _privacy->setText(text);
        // The accessible name repeats the text and has to change along with it, or a screen reader
        // would read out the state before the last choice.
        _privacy->setAccessibleName(text);
    }

    QWidget* _page = nullptr;  // owned by the tab widget once added
    QLabel* _privacy = nullptr;
    QComboBox* _protocol = nullptr;
    QCheckBox* _tls = nullptr;
    FormRows _rows;
};

}  // namespace

std::unique_ptr<SettingsTab> make_streaming_tab() {
    namespace s = keys::streaming;
    // Static, so the rows are built on the first call and outlive each tab that is handed a span
    // over them. The second string of each choice is the value the setting holds; "shoutcast" is
    // also compared in _say_privacy, so the two must stay the same.
    static const std::vector<Row> rows = {
        text_line("Server:", s::server).written_when_changed(),
        whole("Port:", s::port, 1, 65535).written_when_changed(),
        text_line("Mount point:", s::mount).written_when_changed(),
        text_line("User:", s::user).written_when_changed(),
        choice("Server type:", s::protocol,
               {{"Icecast", "icecast"}, {"Shoutcast (MP3 only)", "shoutcast"}})
            .written_when_changed(),
        check(s::tls, "Encrypt the connection (TLS; the server's TLS port)").written_when_changed(),
        choice("Encoder:", s::encoder,
               {{"Ogg Vorbis", "vorbis"}, {"Ogg Opus", "opus"}, {"MP3", "mp3"}})
            .written_when_changed(),
        choice("Bit rate:", s::bitrate,
               {{"64 kbit/s", 64},
                {"96 kbit/s", 96},
                {"128 kbit/s", 128},
                {"160 kbit/s", 160},
                {"192 kbit/s", 192},
                {"256 kbit/s", 256},
                {"320 kbit/s", 320}})
            .written_when_changed(),
        text_line("Station name:", s::station).written_when_changed(),
        text_line("Title while no track plays:", s::idle_text)
            .named("Title while no track plays")
            .written_when_changed(),
        note("The password is asked for with File, Stream Password, and kept in the system's "
             "credential store, never in the settings file.  The stream is sent at the sample "
             "rate the audio runs at (Opus always at 48000 Hz)."),
    };
    return std::make_unique<StreamingTab>(rows);
}

}  // namespace quorvel

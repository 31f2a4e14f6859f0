#pragma once
// One secret of the program (the stream password, the OSC pairing code), kept in the system's
// credential store through QtKeychain (Secret Service on Linux, Credential Manager on Windows)
// under its key. Where no store answers, it is kept in a file of the data folder that only the
// user may read (mode 0600), written whole beside it and renamed over it, and never anywhere else:
// not in the settings file, not in the activity log. Reading and writing go through the store's
// own asynchronous jobs, so the interface never waits for it.
// UI thread only.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

class SecretStore : public QObject {
    Q_OBJECT
  public:
    // `use_store` false: the file alone (tests, and machines that are known to have no store).
    SecretStore(std::filesystem::path fallback_file, bool use_store, QObject* parent = nullptr,
                QString key = QStringLiteral("stream_password"));

    // Calls `done` with the password, or nothing when none is kept.
    void read(std::function<void(std::optional<std::string>)> done);
    // Keeps `password`; `done` learns whether the credential store took it (else the file did,
    // or nothing could keep it: false with `kept` false).
    void write(const std::string& password, std::function<void(bool in_store, bool kept)> done);

    const std::filesystem::path& fallback_file() const { return _file; }
    // Whether a credential store answers here: on Linux, a Secret Service on the session bus
    // (asked once, without waiting for one to be started).
    static bool store_runs();

  private:
    std::optional<std::string> _read_file() const;
    bool _write_file(const std::string& password) const;

    std::filesystem::path _file;
    bool _use_store;
    QString _key;
};

}  // namespace quorvel

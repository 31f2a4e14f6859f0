/*
 * Keeps one secret through asynchronous keychain jobs and falls back to a file when a job ends in
 * an error. Without the store, read() and write() use the file directly and run their callback
 * before they return; with it, the callback runs later, from the job's finished signal. Callers
 * therefore have to cope with both timings.
 */
#include "secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <system_error>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace quorvel {

namespace {

const QString SERVICE = QStringLiteral("Quorvel");

}  // namespace

bool SecretStore::store_runs() {
#if defined(_WIN32)
    return true;  // the Credential Manager is always there
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is null on a bus that is not connected, so both are tested before the service is
    // asked for.
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
#endif
}

SecretStore::SecretStore(std::filesystem::path fallback_file, bool use_store, QObject* parent,
                         QString key)
    : QObject(parent),
      _file(std::move(fallback_file)),
      _use_store(use_store),
      _key(std::move(key)) {}

void SecretStore::read(std::function<void(std::optional<std::string>)> done) {
    if (!_use_store) {
        done(_read_file());
        return;
    }
    // The job is a child of this object and deletes itself when finished. If this object is
    // destroyed first, the job and its connection go too, and done is not called.
    auto* job = new QKeychain::ReadPasswordJob(SERVICE, this);
    job->setAutoDelete(true);
    job->setKey(_key);
    connect(job, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* j) {
                auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
                // A missing entry is an error here as well, so a secret that an earlier write had
                // to put in the file is still found.
                if (read->error() == QKeychain::NoError) {
                    done(read->textData().toStdString());
                } else {
                    done(_read_file());
                }
            });
    job->start();
}

void SecretStore::write(const std::string& password,
                        std::function<void(bool in_store, bool kept)> done) {
    if (!_use_store) {
        done(false, _write_file(password));
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(SERVICE, this);
    job->setAutoDelete(true);
    job->setKey(_key);
    job->setTextData(QString::fromStdString(password));
    // The lambda holds its own copy of password, since the caller's string may be gone when the
    // job ends.
    connect(job, &QKeychain::Job::finished, this,
            [this, password, done = std::move(done)](QKeychain::Job* j) {
                if (j->error() == QKeychain::NoError) {
                    // One copy only: a file left from a time without a store goes.
                    std::error_code ec;
                    // Waits for the store's success, so the file copy stays until the new secret
                    // is kept elsewhere.
                    std::filesystem::remove(_file, ec);
                    done(true, true);
                } else {
                    done(false, _write_file(password));
                }
            });
    job->start();
}

std::optional<std::string> SecretStore::_read_file() const {
    std::ifstream in(_file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file counts as no secret: an empty password written to the file reads back as
    // nothing.
    if (text.empty()) return std::nullopt;
    return text;
}

bool SecretStore::_write_file(const std::string& password) const {
    std::error_code ec;
    // The result is not tested here; if the folder could not be made, opening the temporary file
    // fails and the method returns false.
    std::filesystem::create_directories(_file.parent_path(), ec);
    // Written whole beside the file and renamed over it: a full disk leaves the old one.
    auto temporary = _file;
    // Appends to the whole name, so "a.txt" gives "a.txt.tmp" in the same folder, which keeps the
    // rename within one file system.
    temporary += ".tmp";
#if defined(_WIN32)
    // The data folder under %APPDATA% is the user's own.
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << password;
        // Brings a buffered write error out before the test. The block then closes the stream, so
        // the file is not open when it is renamed.
        out.flush();
        if (!out) return false;
    }
#else
    // Created readable by the user alone; a leftover is narrowed before it is written.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    const char* p = password.data();
    std::size_t left = password.size();
    while (ok && left > 0) {
        // write() may take only part of the data: if 4 of 10 bytes go, p moves on by 4 and 6 are
        // left. Zero or a negative result ends the loop as a failure.
        const ssize_t n = ::write(fd, p, left);
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // fsync stands on the left so that it runs in every case, while ok keeps an earlier failure.
    // The contents are flushed before the new name points at them.
    ok = ::fsync(fd) == 0 && ok;
    // close() comes first in the condition, so the descriptor is closed even when ok is already
    // false.
    if (::close(fd) != 0 || !ok) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
#endif
    std::filesystem::rename(temporary, _file, ec);
    if (!ec) return true;
    std::filesystem::remove(temporary, ec);
    return false;
}

}  // namespace quorvel

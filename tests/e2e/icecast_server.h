#pragma once
// A private Icecast server on 127.0.0.1 for one test: its configuration written into the test's
// folder, run as the user nobody (Icecast refuses to run as root), its output and logs kept in
// that folder. `stop` ends it; the destructor stops it too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::test {

// A TCP port nothing listens on now.
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The body of an HTTP GET on the loopback, or nothing when no answer came within a second.
inline std::optional<std::string> http_get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> body;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            std::string reply;
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, 1000) > 0) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
            if (const auto at = reply.find("\r\n\r\n"); at != std::string::npos)
                body = reply.substr(at + 4);
        }
    }
    close(fd);
    return body;
}

class IcecastServer {
  public:
    // With `tls_pem` (certificate and key in one file) the server also listens with TLS on
    // `tls_port`; `port` stays plain for listeners and the status page.
    IcecastServer(std::filesystem::path folder, int port, std::string password,
                  std::filesystem::path tls_pem = {}, int tls_port = 0)
        : _folder(std::move(folder)), _port(port), _password(std::move(password)) {
        std::filesystem::create_directories(_folder / "logs");
        // The server runs as nobody: it must read its folder and write its logs.
        chmod(_folder.c_str(), 0777);
        chmod((_folder / "logs").c_str(), 0777);
        std::ofstream config(_folder / "icecast.xml");
        config
            << "<icecast>\n"
               "  <limits><sources>4</sources><source-timeout>5</source-timeout>\n"
               "    <burst-size>0</burst-size></limits>\n"
               "  <authentication><source-password>"
            << _password
            << "</source-password>\n"
               "    <admin-user>admin</admin-user><admin-password>admin-secret</admin-password>\n"
               "  </authentication>\n"
               "  <hostname>127.0.0.1</hostname><location>test</location><admin>test</admin>\n"
               "  <listen-socket><port>"
            << _port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n";
        if (!tls_pem.empty())
            config << "  <listen-socket><port>" << tls_port
                   << "</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl></listen-socket>\n";
        config << "  <paths><basedir>/usr/share/icecast2</basedir><logdir>"
               << (_folder / "logs").string()
               << "</logdir>\n"
                  "    <webroot>/usr/share/icecast2/web</webroot>\n"
                  "    <adminroot>/usr/share/icecast2/admin</adminroot>\n";
        if (!tls_pem.empty())
            config << "    <ssl-certificate>" << tls_pem.string() << "</ssl-certificate>\n";
        config << "  </paths>\n"
                  "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>\n"
                  "    <loglevel>3</loglevel></logging>\n"
                  "</icecast>\n";
        config.close();
        chmod((_folder / "icecast.xml").c_str(), 0644);
    }
    ~IcecastServer() { stop(); }
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts the server and waits until it answers; false when it never did.
    bool start() {
        const auto out = (_folder / "icecast-output.txt").string();
        const auto config = (_folder / "icecast.xml").string();
        _pid = fork();
        if (_pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setpgid(0, 0);
            if (getuid() == 0) {
                execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       "icecast2", "-c", config.c_str(), nullptr);
            } else {
                execlp("icecast2", "icecast2", "-c", config.c_str(), nullptr);
            }
            _exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (http_get(_port, "/status-json.xsl")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
                _pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

    int port() const { return _port; }
    std::string status() const { return http_get(_port, "/status-json.xsl").value_or(""); }
    std::filesystem::path output_file() const { return _folder / "icecast-output.txt"; }
    std::filesystem::path error_log() const { return _folder / "logs" / "error.log"; }

  private:
    std::filesystem::path _folder;
    int _port;
    std::string _password;
    pid_t _pid = -1;
};

}  // namespace quorvel::test

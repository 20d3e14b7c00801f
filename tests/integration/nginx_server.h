#pragma once

// Debian's nginx on loopback, as a publisher's real web server: started with a configuration the
// test writes, in a folder of the test's, on ports nobody else holds, and ended with the test.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/signalled_child.h"

namespace veltro::test {

class NginxServer {
  public:
    // Writes the http block's server blocks for the ports it is given.
    using ServerBlocks = std::function<std::string(const std::vector<int>& ports)>;

    static std::filesystem::path Program() {
        for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
            if (::access(candidate, X_OK) == 0) return candidate;
        }
        return {};
    }

    // folder holds the configuration, the logs and the root ("www"); false when nginx did not
    // start, with what it said in Log().
    bool Start(const std::filesystem::path& folder, std::size_t portCount,
               const ServerBlocks& blocks) {
        this->folder = folder;
        // A port found free may be taken by another program before nginx binds it: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ports = FreePorts(portCount);
            if (ports.size() != portCount) return false;
            WriteConfiguration(blocks(ports));
            nginx = std::make_unique<SignalledChild>(
                std::vector<std::string>{Program().string(), "-p", folder.string(), "-c",
                                         (folder / "nginx.conf").string(), "-e", "stderr"},
                std::vector<std::string>{}, folder / "nginx.log");
            // nginx tells its limits once every listening socket is open, just before it serves.
            if (nginx->Started() &&
                nginx->WaitForOutput("getrlimit(RLIMIT_NOFILE)", std::chrono::seconds(60))) {
                return true;
            }
            if (Log().find("Address already in use") == std::string::npos) return false;
            nginx.reset();
        }
        return false;
    }

    ~NginxServer() {
        if (!nginx) return;
        nginx->Signal(SIGQUIT);  // a graceful end; the child's destructor kills what lingers
        nginx->ExitCode(std::chrono::seconds(30));
    }

    int Port(std::size_t index) const { return ports.at(index); }
    std::string Log() const { return nginx ? nginx->Output() : std::string(); }
    std::filesystem::path Root() const { return folder / "www"; }

  private:
    static std::vector<int> FreePorts(std::size_t count) {
        std::vector<int> sockets, found;
        for (std::size_t i = 0; i < count; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (s < 0) break;
            sockets.push_back(s);
            if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                break;
            }
            found.push_back(ntohs(address.sin_port));
        }
        for (const int s : sockets) ::close(s);
        return found;
    }

    void WriteConfiguration(const std::string& servers) const {
        std::filesystem::create_directories(folder / "temp");
        const std::string f = folder.string();
        std::ofstream out(folder / "nginx.conf");
        // One process, in the foreground, as the test's own user: nothing to switch to.
        out << "master_process off;\ndaemon off;\npid " << f << "/nginx.pid;\n"
            << "error_log stderr notice;\nevents { worker_connections 64; }\n"
            << "http {\n  access_log " << f << "/access.log;\n"
            << "  client_body_temp_path " << f << "/temp/body;\n  proxy_temp_path " << f
            << "/temp/proxy;\n  fastcgi_temp_path " << f << "/temp/fastcgi;\n  uwsgi_temp_path "
            << f << "/temp/uwsgi;\n  scgi_temp_path " << f << "/temp/scgi;\n"
            << "  types { text/plain txt; application/zip zip; }\n"
            << "  default_type application/octet-stream;\n"
            << "  gzip on;\n  gzip_types text/plain;\n  gzip_min_length 1;\n"
            << "  keepalive_timeout 30;\n"
            << servers << "}\n";
    }

    std::filesystem::path folder;
    std::vector<int> ports;
    std::unique_ptr<SignalledChild> nginx;
};

}  // namespace veltro::test

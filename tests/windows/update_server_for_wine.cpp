// The local update server for the tests of the Windows build, which run under wine: the
// server's library (cpp-httplib) is built for Linux only, so this Linux program serves on
// 127.0.0.1 beside them. It serves the shared table of transfers and what the command line's
// steps ask for, prints its address ("http://127.0.0.1:PORT") on a line of its own, and ends
// when its standard input closes.
//   update_server_for_wine [--file PATH=LOCAL-FILE]... [--version-file PATH=PACKAGE-PATH]...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "sim/update_server.h"
#include "unit/network/transfer_cases.h"

namespace {

bool Split(const std::string& text, std::string* path, std::string* value) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || !text.starts_with("/")) return false;
    *path = text.substr(0, equals);
    *value = text.substr(equals + 1);
    return true;
}

bool Serve(veltro::sim::UpdateServer& server, const std::string& option,
           const std::string& argument) {
    std::string path;
    std::string value;
    if (!Split(argument, &path, &value)) return false;
    if (option == "--version-file") {
        // This build's version file: a version newer than any device's, and the package.
        server.Serve(path, "20261201\r\n" + server.Url(value) + "\r\n");
        return true;
    }
    if (option != "--file") return false;
    std::ifstream in(value, std::ios::binary);
    if (!in) return false;
    server.Serve(path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    veltro::sim::UpdateServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "update_server_for_wine: no port on 127.0.0.1\n");
        return 1;
    }
    veltro::test::ServeTransferCases(server);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!Serve(server, argv[i], argv[i + 1])) {
            std::fprintf(stderr, "update_server_for_wine: cannot serve %s %s\n", argv[i],
                         argv[i + 1]);
            return 2;
        }
    }
    std::printf("%s\n", server.Url("").c_str());
    std::fflush(stdout);
    // Blocks, idly, until whoever started it closes its input.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

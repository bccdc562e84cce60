#pragma once
// What the updates tests share: a scratch folder, the RFC 8032 TEST 1 key that signs their
// releases as the release tooling does, and a local HTTPS server with a certificate only
// these tests trust.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/FdIO.h"
#include "updates/Base64Url.h"
#include "updates/ReleaseManifest.h"

namespace updates_test {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "updates-test.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// TEST 1's public key as the build setting holds it.
inline const char* test1KeyBase64 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Signs the manifest's payload with TEST 1's private key through
// openssl pkeyutl -sign -rawin.
inline bool signWithTest1(updates::ReleaseManifest& m, const Folder& scratch) {
    static const unsigned char der[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,
                                        0x04, 0x22, 0x04, 0x20, 0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60,
                                        0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69,
                                        0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
    writeFile(scratch / "sign.der", std::string_view(reinterpret_cast<const char*>(der), sizeof der));
    writeFile(scratch / "sign.payload", m.signingPayload());
    auto pem = base::runChild({"openssl", "pkey", "-inform", "DER", "-in", scratch / "sign.der", "-out", scratch / "sign.pem"});
    if (!pem.exit.succeeded()) return false;
    auto out = base::runChild({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", scratch / "sign.pem", "-in",
                               scratch / "sign.payload"});
    if (!out.exit.succeeded() || out.out.size() != 64) return false;
    m.signature = updates::encodeBase64Url(std::vector<std::uint8_t>(out.out.begin(), out.out.end()));
    return true;
}

// Serves the files of its folder by path (a missing one answers 404) and records each
// request's method, path, headers and body in requests.log.
inline const char* kHttpsServer = R"(
import http.server, socketserver, ssl, sys, os, json
folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def record(self, body):
        with open(os.path.join(folder, 'requests.log'), 'a') as log:
            log.write(json.dumps({'method': self.command, 'path': self.path,
                                  'headers': dict(self.headers.items()), 'body': body.decode('utf-8', 'replace')}) + '\n')
    def answer(self):
        name = os.path.join(folder, 'site', self.path.lstrip('/').split('?')[0])
        status = 200
        if os.path.isfile(name + '.status'): status = int(open(name + '.status').read())
        if not os.path.isfile(name):
            self.send_response(404); self.send_header('Content-Length', '0'); self.end_headers(); return
        body = open(name, 'rb').read()
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.record(b'')
        self.answer()
    def do_POST(self):
        self.record(self.rfile.read(int(self.headers.get('Content-Length', '0'))))
        self.answer()
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

struct HttpsServer {
    Folder folder;
    std::unique_ptr<base::ChildProcess> process;
    std::string base;  // https://127.0.0.1:<port>
    std::string cert = folder / "cert.pem";

    HttpsServer() {
        fs::create_directories(folder.path / "site");
        auto made = base::runChild({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1", "-keyout", folder / "key.pem", "-out", cert});
        if (!made.exit.succeeded()) return;
        base::ChildOptions options;
        options.pipeStdin = false;
        process = base::ChildProcess::start({"python3", "-c", kHttpsServer, folder.path.string(), cert, folder / "key.pem"},
                                            options);
        if (!process) return;
        std::string port;
        char c;
        while (base::readExactlyInto(process->stdoutFd(), &c, 1) && c != '\n') port += c;
        base = "https://127.0.0.1:" + port;
    }
    void serve(const std::string& path, std::string_view body, int status = 200) {
        fs::path file = folder.path / "site" / path;
        fs::create_directories(file.parent_path());
        writeFile(file.string(), body);
        if (status != 200) writeFile(file.string() + ".status", std::to_string(status));
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(folder / "requests.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

}  // namespace updates_test
